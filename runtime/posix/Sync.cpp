#include "runtime/Sync.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Platform.h"
#include "runtime/posix/System.h"

using namespace Runtime;

namespace {

static_assert(sizeof(pthread_mutex_t) <= sizeof(ZRT_MUTEX_T) && sizeof(pthread_mutex_t) <= sizeof(CStaticMutex));

pthread_mutex_t* Native(void* pStorage)
{
    return static_cast<pthread_mutex_t*>(pStorage);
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

// How often a contended lock is tried again before the thread sleeps. Most of the library's locks are held for less
// than a microsecond, far less than a sleep and a wake-up cost; the SSL library lock, taken twice for every upload's
// token, is the busiest.
constexpr int kSpins = 100;

void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

int LockSpinning(pthread_mutex_t* pMutex)
{
    for (int i = 0; i < kSpins; ++i) {
        if (pthread_mutex_trylock(pMutex) == 0) {
            return 0;
        }
        Pause();
    }
    return pthread_mutex_lock(pMutex);
}

}  // namespace

// On Linux a mutex of zero bytes is PTHREAD_MUTEX_INITIALIZER.
void CStaticMutex::lock()
{
    pthread_mutex_lock(Native(m_byNative));
}

void CStaticMutex::unlock()
{
    pthread_mutex_unlock(Native(m_byNative));
}

int32_t ZRT_MutexCreate(ZRT_MUTEX_T* pMutex)
{
    if (!pMutex) {
        return -1;
    }
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    const int iError = pthread_mutex_init(Native(pMutex), &attributes);
    pthread_mutexattr_destroy(&attributes);
    return ResultOf(iError);
}

int32_t ZRT_MutexDestroy(ZRT_MUTEX_T* pMutex)
{
    return pMutex ? ResultOf(pthread_mutex_destroy(Native(pMutex))) : -1;
}

int32_t ZRT_MutexLock(ZRT_MUTEX_T* pMutex)
{
    return pMutex ? ResultOf(LockSpinning(Native(pMutex))) : -1;
}

int32_t ZRT_MutexUnlock(ZRT_MUTEX_T* pMutex)
{
    return pMutex ? ResultOf(pthread_mutex_unlock(Native(pMutex))) : -1;
}

int32_t ZRT_MutexTryLock(ZRT_MUTEX_T* pMutex)
{
    return pMutex && pthread_mutex_trylock(Native(pMutex)) == 0 ? 0 : -1;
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
