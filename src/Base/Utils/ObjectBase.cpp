#include "src/Base/Utils/ObjectBase.h"

#include <limits>

#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

constexpr DWORD kHeaderSize = CMemoryMgr::kUnitHeaderSize;

// Heap objects get the same header as pooled ones. The origin cannot be kept in the object itself: the compiler drops
// what is stored there before the constructor runs.
void* Allocate(size_t size, int iPoolIndex)
{
    if (size > std::numeric_limits<DWORD>::max() - kHeaderSize) {
        Fail(kErrResource);
        return nullptr;
    }
    if (iPoolIndex >= 0) {
        CMemoryMgr* pMemoryMgr = GetMemoryMgr();
        return pMemoryMgr ? pMemoryMgr->NewMemory(static_cast<DWORD>(size), iPoolIndex) : nullptr;
    }

    auto* pBlock = static_cast<BYTE*>(CMemoryMgr::NewArray(static_cast<DWORD>(size) + kHeaderSize));
    if (!pBlock) {
        return nullptr;
    }
    CMemoryMgr::PoolIndexOf(pBlock + kHeaderSize) = kHeapPoolIndex;
    return pBlock + kHeaderSize;
}

void Free(void* pObject)
{
    if (!pObject) {
        return;
    }
    if (CMemoryMgr::PoolIndexOf(pObject) == kHeapPoolIndex) {
        CMemoryMgr::DelArray(static_cast<BYTE*>(pObject) - kHeaderSize);
    } else if (CMemoryMgr* pMemoryMgr = GetMemoryMgr()) {
        pMemoryMgr->DelMemory(pObject);
    }
}

}  // namespace

CObjectBase::~CObjectBase() = default;

void* CObjectBase::operator new(size_t size, int iPoolIndex) noexcept
{
    return Allocate(size, iPoolIndex);
}

void* CObjectBase::operator new(size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, kHeapPoolIndex);
}

void* CObjectBase::operator new(size_t size)
{
    void* pObject = Allocate(size, kHeapPoolIndex);
    if (!pObject) {
        throw std::bad_alloc();
    }
    return pObject;
}

void CObjectBase::operator delete(void* pObject) noexcept
{
    Free(pObject);
}

void CObjectBase::operator delete(void* pObject, int) noexcept
{
    Utils_Assert();
    Free(pObject);
}

void CObjectBase::operator delete(void* pObject, const std::nothrow_t&) noexcept
{
    Free(pObject);
}

CObjectBasePrivate::~CObjectBasePrivate() = default;

void* CObjectBasePrivate::operator new(size_t size, int iPoolIndex) noexcept
{
    return Allocate(size, iPoolIndex);
}

void CObjectBasePrivate::operator delete(void* pPart) noexcept
{
    if (!pPart) {
        Utils_Assert();
    }
    Free(pPart);
}

void CObjectBasePrivate::operator delete(void* pPart, int) noexcept
{
    Free(pPart);
}

}  // namespace Ostrel
