#pragma once

#include "runtime/RuntimeMutex.h"

namespace Ostrel {

// Holds a mutex for a scope; false when it could not be created or locked.
class CGuard {
public:
    explicit CGuard(CRuntimeMutex& mutex)
        : m_pHeld(mutex.IsValid() && ZRT_MutexLock(mutex.Get()) == 0 ? mutex.Get() : nullptr)
    {}
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;
    ~CGuard() { ZRT_MutexUnlock(m_pHeld); }

    explicit operator bool() const { return m_pHeld != nullptr; }

private:
    ZRT_MUTEX_T* const m_pHeld;
};

}  // namespace Ostrel
