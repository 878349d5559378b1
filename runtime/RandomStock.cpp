#include "runtime/RandomStock.h"

#include <cstring>
#include <mutex>

#include "runtime/Base.h"
#include "runtime/Platform.h"

namespace Runtime {
namespace {

// Trivially destructible, so that it needs no clean-up when a thread ends.
thread_local CRandomStock t_stock;

void EmptyThisThreadsStock()
{
    t_stock.Empty();
}

}  // namespace

CRandomStock& CRandomStock::OfThisThread()
{
    // A fork copies only the thread that calls it, and the handler runs on that thread in the child.
    static std::once_flag s_forkHook;
    std::call_once(s_forkHook, [] { CallInForkedChild(EmptyThisThreadsStock); });
    return t_stock;
}

int32_t CRandomStock::Take(void* pBuffer, uint32_t dwSize)
{
    if (dwSize > kBatchSize) {
        return ZRT_RandBytes(pBuffer, dwSize);
    }
    if (kBatchSize - m_dwUsed < dwSize && !Refill()) {
        return -1;
    }
    uint8_t* pFrom = m_byBytes + m_dwUsed;
    std::memcpy(pBuffer, pFrom, dwSize);
    std::memset(pFrom, 0, dwSize);
    m_dwUsed += dwSize;
    return 0;
}

void CRandomStock::Empty()
{
    std::memset(m_byBytes, 0, sizeof m_byBytes);
    m_dwUsed = kBatchSize;
}

bool CRandomStock::Refill()
{
    if (ZRT_RandBytes(m_byBytes, kBatchSize) != 0) {
        Empty();
        return false;
    }
    m_dwUsed = 0;
    return true;
}

}  // namespace Runtime
