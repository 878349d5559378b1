#pragma once

#include <utility>

#include "runtime/Sync.h"

// A mutex that its holder may lock again. Works with std::lock_guard, std::unique_lock and CRuntimeMutexGuard.
class CRuntimeMutex {
public:
    CRuntimeMutex() : m_bValid(ZRT_MutexCreate(&m_mutex) == 0) {}
    CRuntimeMutex(const CRuntimeMutex&) = delete;
    CRuntimeMutex& operator=(const CRuntimeMutex&) = delete;
    ~CRuntimeMutex() { ZRT_MutexDestroy(&m_mutex); }

    void lock() { ZRT_MutexLock(&m_mutex); }
    bool try_lock() { return ZRT_MutexTryLock(&m_mutex) == 0; }
    void unlock() { ZRT_MutexUnlock(&m_mutex); }

    bool IsValid() const { return m_bValid; }
    ZRT_MUTEX_T* Get() { return &m_mutex; }

private:
    ZRT_MUTEX_T m_mutex;
    const bool m_bValid;
};

// Holds a mutex until Release or the end of the scope. A null mutex is ignored.
class CRuntimeMutexGuard {
public:
    explicit CRuntimeMutexGuard(ZRT_MUTEX_T* pMutex) : m_pMutex(pMutex) { ZRT_MutexLock(m_pMutex); }
    explicit CRuntimeMutexGuard(CRuntimeMutex& mutex) : CRuntimeMutexGuard(mutex.Get()) {}
    CRuntimeMutexGuard(const CRuntimeMutexGuard&) = delete;
    CRuntimeMutexGuard& operator=(const CRuntimeMutexGuard&) = delete;
    ~CRuntimeMutexGuard() { Release(); }

    void Release() { ZRT_MutexUnlock(std::exchange(m_pMutex, nullptr)); }

private:
    ZRT_MUTEX_T* m_pMutex;
};
