// Re-entrant mutexes and counting semaphores. Every function gives -1 for a null pointer.
#pragma once

#include <cstdint>

#include "runtime/Base.h"

// Lives inside its owner and must not be moved once created. CRuntimeMutex is the scoped form.
struct ZRT_MUTEX_T {
    alignas(8) uint8_t byNative[48];
};

int32_t ZRT_MutexCreate(ZRT_MUTEX_T* pMutex);
int32_t ZRT_MutexDestroy(ZRT_MUTEX_T* pMutex);
int32_t ZRT_MutexLock(ZRT_MUTEX_T* pMutex);
int32_t ZRT_MutexUnlock(ZRT_MUTEX_T* pMutex);

// -1 when another thread holds the mutex.
int32_t ZRT_MutexTryLock(ZRT_MUTEX_T* pMutex);

namespace Runtime {

// A mutex that needs no constructor to run and has no destructor, so it works before main and in threads that outlive
// it. (MinGW's std::mutex has both.) Taking it when it is free costs one atomic step and no call into the system, which
// suits the short sections that a connection's every request passes. Not re-entrant. Works with std::lock_guard,
// std::unique_lock and std::condition_variable_any.
class CStaticMutex {
public:
    void lock();
    void unlock();

private:
    alignas(8) uint8_t m_byNative[48] = {};
};

}  // namespace Runtime

struct ZRT_SEM_T {
    ZRT_HANDLE hNative = nullptr;
};

constexpr uint32_t ZRT_SEM_MAX_COUNT = 65535;

int32_t ZRT_SemCreate(ZRT_SEM_T* pSem, uint32_t dwInitialCount);
int32_t ZRT_SemDestroy(ZRT_SEM_T* pSem);

// 0 when a count was taken; a time-out of 0 only polls.
int32_t ZRT_SemTimedWait(ZRT_SEM_T* pSem, uint32_t dwMilliseconds);

// Fails at ZRT_SEM_MAX_COUNT.
int32_t ZRT_SemPost(ZRT_SEM_T* pSem);
