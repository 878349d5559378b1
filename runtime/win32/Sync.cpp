#include "runtime/Sync.h"

#include <utility>

#include "runtime/Platform.h"
#include "runtime/win32/System.h"

using namespace Runtime;

namespace {

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(ZRT_MUTEX_T));

CRITICAL_SECTION* Native(ZRT_MUTEX_T* pMutex)
{
    return reinterpret_cast<CRITICAL_SECTION*>(pMutex);
}

template <typename Call>
int32_t Apply(Call fnCall, ZRT_MUTEX_T* pMutex)
{
    if (!pMutex) {
        return -1;
    }
    fnCall(Native(pMutex));
    return 0;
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
    // This form reports a failure by its result, not by a system exception.
    return ResultOf(pMutex && InitializeCriticalSectionAndSpinCount(Native(pMutex), 0));
}

int32_t ZRT_MutexDestroy(ZRT_MUTEX_T* pMutex)
{
    return Apply(DeleteCriticalSection, pMutex);
}

int32_t ZRT_MutexLock(ZRT_MUTEX_T* pMutex)
{
    return Apply(EnterCriticalSection, pMutex);
}

int32_t ZRT_MutexUnlock(ZRT_MUTEX_T* pMutex)
{
    return Apply(LeaveCriticalSection, pMutex);
}

int32_t ZRT_MutexTryLock(ZRT_MUTEX_T* pMutex)
{
    return ResultOf(pMutex && TryEnterCriticalSection(Native(pMutex)));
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
