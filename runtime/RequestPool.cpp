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

// One block of records and a ring of the free ones. A record's memory is not touched before its first use.
class CRequestPool {
public:
    explicit CRequestPool(uint32_t dwSize)
        : m_records(new IO_DATA_EX[dwSize]), m_ring(new IO_DATA_EX*[dwSize]), m_size(dwSize)
    {
        for (size_t i = 0; i < m_size; ++i) {
            Put(&m_records[i]);
        }
    }

    IO_DATA_EX* Take()
    {
        if (m_free == 0) {
            return nullptr;
        }
        --m_free;
        return m_ring[std::exchange(m_read, (m_read + 1) % m_size)];
    }

    void Put(IO_DATA_EX* pRequest) { m_ring[(m_read + m_free++) % m_size] = pRequest; }

    bool Owns(const IO_DATA_EX* pRequest) const
    {
        const std::less<const IO_DATA_EX*> before;
        return !before(pRequest, m_records.get()) && before(pRequest, m_records.get() + m_size);
    }

    bool Unused() const { return m_free == m_size; }

private:
    const std::unique_ptr<IO_DATA_EX[]> m_records;
    const std::unique_ptr<IO_DATA_EX*[]> m_ring;
    const size_t m_size;
    size_t m_read = 0;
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
