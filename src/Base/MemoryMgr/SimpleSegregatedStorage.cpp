#include "src/Base/MemoryMgr/SimpleSegregatedStorage.h"

#include <functional>
#include <new>

namespace Ostrel {

// The link that points, or would point, to a chunk at the address.
CSimpleSegregatedStorage::CHUNK** CSimpleSegregatedStorage::LinkTo(const void* pAddress)
{
    CHUNK** ppLink = &m_pFirst;
    while (*ppLink && std::less<const void*>()(*ppLink, pAddress)) {
        ppLink = &(*ppLink)->pNext;
    }
    return ppLink;
}

// Follows at most count neighbouring chunks and returns the last. Leaves in count how many are missing.
CSimpleSegregatedStorage::CHUNK* CSimpleSegregatedStorage::EndOfRun(CHUNK* pStart, size_t& count) const
{
    CHUNK* pLast = pStart;
    while (--count > 0 && reinterpret_cast<BYTE*>(pLast->pNext) == reinterpret_cast<BYTE*>(pLast) + m_partitionSize) {
        pLast = pLast->pNext;
    }
    return pLast;
}

void CSimpleSegregatedStorage::AddRun(BYTE* pRun, size_t count)
{
    CHUNK** ppLink = LinkTo(pRun);
    while (count-- > 0) {
        *ppLink = new (pRun + count * m_partitionSize) CHUNK{*ppLink};
    }
}

BYTE* CSimpleSegregatedStorage::TakeRun(size_t count)
{
    for (CHUNK** ppLink = &m_pFirst; *ppLink;) {
        CHUNK* pStart = *ppLink;
        size_t missing = count;
        CHUNK* pLast = EndOfRun(pStart, missing);
        if (missing == 0) {
            *ppLink = pLast->pNext;
            return reinterpret_cast<BYTE*>(pStart);
        }
        ppLink = &pLast->pNext;
    }
    return nullptr;
}

bool CSimpleSegregatedStorage::TakeRunAt(const BYTE* pRun, size_t count)
{
    CHUNK** ppLink = LinkTo(pRun);
    if (reinterpret_cast<BYTE*>(*ppLink) != pRun) {
        return false;
    }
    const CHUNK* pLast = EndOfRun(*ppLink, count);
    if (count != 0) {
        return false;
    }
    *ppLink = pLast->pNext;
    return true;
}

}  // namespace Ostrel
