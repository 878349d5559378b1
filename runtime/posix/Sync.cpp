#include "runtime/Sync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Platform.h"
#include "runtime/posix/System.h"

using namespace Runtime;

namespace {

// The run-time's own locks: a word that the holder takes with one atomic step and a futex for those who wait on it.
// They cost a fraction of the system's mutexes, which check the kind of mutex and more on every call; the library takes
// several of them for each request.
class CFutexLock {
public:
    bool TryLock()
    {
        uint32_t dwExpected = kFree;
        return m_dwState.compare_exchange_strong(dwExpected, kHeld, std::memory_order_acquire,
                                                 std::memory_order_relaxed);
    }

    void Lock()
    {
        if (!TryLock()) {
            LockContended();
        }
    }

    void Unlock()
    {
        if (m_dwState.exchange(kFree, std::memory_order_release) == kWaitedFor) {
            Futex(FUTEX_WAKE_PRIVATE, 1);
        }
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kWaitedFor = 2;  // held, and someone may sleep on it

    // Most of the library's locks are held for less than a microsecond, far less than a sleep and a wake-up cost; the
    // SSL library's lock, taken twice for every upload's token, is the busiest.
    static constexpr int kSpins = 100;

    void LockContended()
    {
        for (int i = 0; i < kSpins; ++i) {
            Pause();
            if (m_dwState.load(std::memory_order_relaxed) == kFree && TryLock()) {
                return;
            }
        }
        // Whoever takes it from here marks it waited for, which makes an unlock wake the next sleeper.
        while (m_dwState.exchange(kWaitedFor, std::memory_order_acquire) != kFree) {
            Futex(FUTEX_WAIT_PRIVATE, kWaitedFor);
        }
    }

    // A wait fails whenever the word changed first. Like the system's mutexes, this leaves errno alone.
    void Futex(int iOperation, uint32_t dwValue)
    {
        const int iSavedErrno = errno;
        syscall(SYS_futex, &m_dwState, iOperation, dwValue, nullptr, nullptr, 0);
        errno = iSavedErrno;
    }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    std::atomic<uint32_t> m_dwState{kFree};
};

// Re-entrant: the holder is known by its thread, and only it touches the depth.
class CRecursiveLock {
public:
    // Takes the lock, or with bWait false only tries to; false when another thread holds it.
    bool Enter(bool bWait)
    {
        const pthread_t self = pthread_self();
        if (m_holder.load(std::memory_order_relaxed) == self) {
            ++m_dwDepth;
            return true;
        }
        if (bWait) {
            m_lock.Lock();
        } else if (!m_lock.TryLock()) {
            return false;
        }
        m_holder.store(self, std::memory_order_relaxed);
        m_dwDepth = 1;
        return true;
    }

    // False, and nothing changes, unless this thread holds the lock.
    bool Leave()
    {
        if (m_holder.load(std::memory_order_relaxed) != pthread_self()) {
            return false;
        }
        if (--m_dwDepth == 0) {
            m_holder.store(0, std::memory_order_relaxed);
            m_lock.Unlock();
        }
        return true;
    }

private:
    CFutexLock m_lock;
    uint32_t m_dwDepth = 0;
    std::atomic<pthread_t> m_holder{0};
};

static_assert(sizeof(CFutexLock) <= sizeof(CStaticMutex) && sizeof(CRecursiveLock) <= sizeof(ZRT_MUTEX_T));
static_assert(alignof(CRecursiveLock) <= alignof(ZRT_MUTEX_T));

CRecursiveLock* Native(ZRT_MUTEX_T* pMutex)
{
    return std::launder(reinterpret_cast<CRecursiveLock*>(pMutex->byNative));
}

// The system's sem_t has no upper limit to set.
struct SEMAPHORE {
    std::mutex mutex;
    std::condition_variable posted;
    uint32_t dwCount = 0;
};

SEMAPHORE* Native(ZRT_SEM_T* pSem)
{
    return pSem ? static_cast<SEMAPHORE*>(pSem->hNative) : nullptr;
}

}  // namespace

// A static mutex of zero bytes is a free lock.
void CStaticMutex::lock()
{
    std::launder(reinterpret_cast<CFutexLock*>(m_byNative))->Lock();
}

void CStaticMutex::unlock()
{
    std::launder(reinterpret_cast<CFutexLock*>(m_byNative))->Unlock();
}

int32_t ZRT_MutexCreate(ZRT_MUTEX_T* pMutex)
{
    if (!pMutex) {
        return -1;
    }
    ::new (pMutex->byNative) CRecursiveLock;
    return 0;
}

int32_t ZRT_MutexDestroy(ZRT_MUTEX_T* pMutex)
{
    if (!pMutex) {
        return -1;
    }
    Native(pMutex)->~CRecursiveLock();
    return 0;
}

int32_t ZRT_MutexLock(ZRT_MUTEX_T* pMutex)
{
    return pMutex && Native(pMutex)->Enter(true) ? 0 : -1;
}

int32_t ZRT_MutexUnlock(ZRT_MUTEX_T* pMutex)
{
    if (!pMutex) {
        return -1;
    }
    return Native(pMutex)->Leave() ? 0 : ResultOf(EPERM);
}

int32_t ZRT_MutexTryLock(ZRT_MUTEX_T* pMutex)
{
    return pMutex && Native(pMutex)->Enter(false) ? 0 : -1;
}

int32_t ZRT_SemCreate(ZRT_SEM_T* pSem, uint32_t dwInitialCount)
{
    if (!pSem || dwInitialCount > ZRT_SEM_MAX_COUNT) {
        return ResultOf(EINVAL);
    }
    pSem->hNative = new (std::nothrow) SEMAPHORE{{}, {}, dwInitialCount};
    return pSem->hNative ? 0 : ResultOf(ENOMEM);
}

int32_t ZRT_SemDestroy(ZRT_SEM_T* pSem)
{
    if (!Native(pSem)) {
        return -1;
    }
    delete static_cast<SEMAPHORE*>(std::exchange(pSem->hNative, nullptr));
    return 0;
}

int32_t ZRT_SemTimedWait(ZRT_SEM_T* pSem, uint32_t dwMilliseconds)
{
    SEMAPHORE* pNative = Native(pSem);
    if (!pNative) {
        return -1;
    }
    const auto available = [pNative] { return pNative->dwCount != 0; };
    std::unique_lock lock(pNative->mutex);
    if (dwMilliseconds == ZRT_INFINITE) {
        pNative->posted.wait(lock, available);
    } else if (dwMilliseconds != 0) {
        pNative->posted.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), available);
    }
    if (!available()) {
        return -1;
    }
    --pNative->dwCount;
    return 0;
}

int32_t ZRT_SemPost(ZRT_SEM_T* pSem)
{
    SEMAPHORE* pNative = Native(pSem);
    if (!pNative) {
        return -1;
    }
    // Notifies under the lock: the waiter may destroy the semaphore as soon as it has the count.
    const std::lock_guard lock(pNative->mutex);
    if (pNative->dwCount == ZRT_SEM_MAX_COUNT) {
        return ResultOf(EOVERFLOW);
    }
    ++pNative->dwCount;
    pNative->posted.notify_one();
    return 0;
}
