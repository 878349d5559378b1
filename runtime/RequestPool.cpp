#include "runtime/RequestPool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Platform.h"

namespace Runtime {
namespace {

constexpr uint32_t kLeastPoolSize = 100000;

// One block of records and a stack of the free ones. A record's memory is not touched before its first use, and the
// last one returned is taken first, so only as many become resident as are ever in use at once.
class CRequestPool {
public:
    explicit CRequestPool(uint32_t dwSize)
        : m_records(new IO_DATA_EX[dwSize]), m_stack(new IO_DATA_EX*[dwSize]), m_size(dwSize)
    {
        for (size_t i = m_size; i > 0; --i) {
            Put(&m_records[i - 1]);
        }
    }

    IO_DATA_EX* Take() { return m_free == 0 ? nullptr : m_stack[--m_free]; }
    void Put(IO_DATA_EX* pRequest) { m_stack[m_free++] = pRequest; }

    bool Owns(const IO_DATA_EX* pRequest) const
    {
        const std::less<const IO_DATA_EX*> before;
        return !before(pRequest, m_records.get()) && before(pRequest, m_records.get() + m_size);
    }

    bool Unused() const { return m_free == m_size; }

private:
    const std::unique_ptr<IO_DATA_EX[]> m_records;
    const std::unique_ptr<IO_DATA_EX*[]> m_stack;
    const size_t m_size;
    size_t m_free = 0;
};

CStaticMutex s_poolLock;
CRequestPool* s_pPool = nullptr;  // guarded by s_poolLock, with all it holds

}  // namespace

IO_DATA_EX* TakeRequest()
{
    const std::lock_guard lock(s_poolLock);
    return s_pPool ? s_pPool->Take() : new (std::nothrow) IO_DATA_EX;
}

void ReturnRequest(IO_DATA_EX* pRequest)
{
    const std::lock_guard lock(s_poolLock);
    if (s_pPool && s_pPool->Owns(pRequest)) {
        s_pPool->Put(pRequest);
    } else {
        delete pRequest;
    }
}

bool CreateRequestPool(uint32_t dwCount)
try {
    const std::lock_guard lock(s_poolLock);
    if (s_pPool) {
        return true;
    }
    if (dwCount < kLeastPoolSize) {
        ZRT_OutputDebug("ZRT_AsyncIO_UsePreMem count[%u] raised to %u", dwCount, kLeastPoolSize);
        dwCount = kLeastPoolSize;
    }
    s_pPool = new CRequestPool(dwCount);
    return true;
} catch (const std::bad_alloc&) {
    ZRT_OutputDebug("ZRT_AsyncIO_UsePreMem malloc Err, Use Default");
    return false;
}

void ReleaseRequestPool()
{
    const std::lock_guard lock(s_poolLock);
    if (s_pPool && s_pPool->Unused()) {
        delete std::exchange(s_pPool, nullptr);
    }
}

}  // namespace Runtime
