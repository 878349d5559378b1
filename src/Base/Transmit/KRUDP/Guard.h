#pragma once

#include "runtime/Sync.h"

namespace Ostrel {

// A re-entrant mutex whose owner reports a failed creation. It cannot be locked before Create has succeeded.
class CKRMutex {
public:
    CKRMutex() = default;
    CKRMutex(const CKRMutex&) = delete;
    CKRMutex& operator=(const CKRMutex&) = delete;
    ~CKRMutex() { ZRT_MutexDestroy(Get()); }

    // Keeps a mutex that exists already.
    bool Create()
    {
        if (!m_bCreated) {
            m_bCreated = ZRT_MutexCreate(&m_mutex) == 0;
        }
        return m_bCreated;
    }

    // Null before Create.
    ZRT_MUTEX_T* Get() { return m_bCreated ? &m_mutex : nullptr; }

private:
    ZRT_MUTEX_T m_mutex;
    bool m_bCreated = false;
};

// Holds a mutex for a scope; false when it could not be locked.
class CGuard {
public:
    explicit CGuard(CKRMutex& mutex) : m_pHeld(ZRT_MutexLock(mutex.Get()) == 0 ? mutex.Get() : nullptr) {}
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;
    ~CGuard() { ZRT_MutexUnlock(m_pHeld); }

    explicit operator bool() const { return m_pHeld != nullptr; }

private:
    ZRT_MUTEX_T* const m_pHeld;
};

}  // namespace Ostrel
