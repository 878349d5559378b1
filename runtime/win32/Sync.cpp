#include "runtime/Sync.h"

#include <atomic>
#include <new>
#include <utility>

#include "runtime/Platform.h"
#include "runtime/win32/System.h"

using namespace Runtime;

namespace {

// Not a critical section: that holds memory of the system's, which the mutexes that are never destroyed would leave
// behind each time the library is unloaded.
struct NATIVE_MUTEX {
    bool IsMine() const { return dwOwner.load(std::memory_order_relaxed) == GetCurrentThreadId(); }

    bool Enter()
    {
        dwOwner.store(GetCurrentThreadId(), std::memory_order_relaxed);
        ++dwDepth;
        return true;
    }

    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<DWORD> dwOwner{0};
    DWORD dwDepth = 0;
};
static_assert(sizeof(NATIVE_MUTEX) <= sizeof(ZRT_MUTEX_T));

NATIVE_MUTEX* Native(ZRT_MUTEX_T* pMutex)
{
    return reinterpret_cast<NATIVE_MUTEX*>(pMutex);
}

}  // namespace

// A slim lock of zero bytes is SRWLOCK_INIT.
void CStaticMutex::lock()
{
    AcquireSRWLockExclusive(reinterpret_cast<SRWLOCK*>(m_byNative));
}

void CStaticMutex::unlock()
{
    ReleaseSRWLockExclusive(reinterpret_cast<SRWLOCK*>(m_byNative));
}

int32_t ZRT_MutexCreate(ZRT_MUTEX_T* pMutex)
{
    return ResultOf(pMutex && new (pMutex) NATIVE_MUTEX);
}

int32_t ZRT_MutexDestroy(ZRT_MUTEX_T* pMutex)
{
    return ResultOf(pMutex != nullptr);
}

int32_t ZRT_MutexLock(ZRT_MUTEX_T* pMutex)
{
    NATIVE_MUTEX* const pNative = Native(pMutex);
    if (pNative && !pNative->IsMine()) {
        AcquireSRWLockExclusive(&pNative->lock);
    }
    return ResultOf(pNative && pNative->Enter());
}

int32_t ZRT_MutexUnlock(ZRT_MUTEX_T* pMutex)
{
    NATIVE_MUTEX* const pNative = Native(pMutex);
    if (!pNative || !pNative->IsMine()) {
        return -1;
    }
    if (--pNative->dwDepth == 0) {
        pNative->dwOwner.store(0, std::memory_order_relaxed);
        ReleaseSRWLockExclusive(&pNative->lock);
    }
    return 0;
}

int32_t ZRT_MutexTryLock(ZRT_MUTEX_T* pMutex)
{
    NATIVE_MUTEX* const pNative = Native(pMutex);
    return ResultOf(pNative && (pNative->IsMine() || TryAcquireSRWLockExclusive(&pNative->lock)) && pNative->Enter());
}

int32_t ZRT_SemCreate(ZRT_SEM_T* pSem, uint32_t dwInitialCount)
{
    if (!pSem) {
        return -1;
    }
    pSem->hNative = CreateSemaphoreA(nullptr, static_cast<LONG>(dwInitialCount), ZRT_SEM_MAX_COUNT, nullptr);
    return ResultOf(pSem->hNative != nullptr);
}

int32_t ZRT_SemDestroy(ZRT_SEM_T* pSem)
{
    return ResultOf(pSem && pSem->hNative && CloseHandle(std::exchange(pSem->hNative, nullptr)));
}

int32_t ZRT_SemTimedWait(ZRT_SEM_T* pSem, uint32_t dwMilliseconds)
{
    return ResultOf(pSem && WaitForSingleObject(pSem->hNative, dwMilliseconds) == WAIT_OBJECT_0);
}

int32_t ZRT_SemPost(ZRT_SEM_T* pSem)
{
    return ResultOf(pSem && ReleaseSemaphore(pSem->hNative, 1, nullptr));
}
