#pragma once

#include <atomic>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"

namespace Ostrel {

// The reference-counted base of the global controllers. Keep the one instance in a CNeverDestroyed, and the managers
// that it creates on first use in CLazyObject members.
class QUARN_API CCtrlCoreBase {
public:
    CCtrlCoreBase();
    CCtrlCoreBase(const CCtrlCoreBase&) = delete;
    CCtrlCoreBase& operator=(const CCtrlCoreBase&) = delete;
    virtual ~CCtrlCoreBase();

    // The first Init runs InitAllResource (FALSE with 41 when that fails) and the last Fini runs ReleaseAllResource,
    // both under the controller's lock and with a count of 0. Fini does not wait for calls on other threads. Success
    // leaves the last error alone.
    virtual BOOL Init();
    virtual BOOL Fini();

    // On failure it has to undo its own work.
    virtual BOOL InitAllResource() = 0;
    virtual void ReleaseAllResource() = 0;
    virtual DWORD GetVersion() = 0;

    BOOL IsValid() const;

    // FALSE with last error 3 while the count is 0. Takes no lock. Inline, as nearly every call of the library asks.
    BOOL IsInit() const { return m_mutex.IsValid() && m_dwInitCount > 0 ? TRUE : RefuseAsNotInit(); }

    // Whether the last Fini is at work. Takes no lock and sets no error.
    bool IsReleasing() const { return m_bReleasing; }

    // The controller's re-entrant lock. The last Fini holds it while it joins threads, so those must not take it.
    BOOL Lock();
    BOOL Unlock();

private:
    BOOL RefuseAsNotInit() const;  // sets the last error that IsInit gives and returns FALSE

    CRuntimeMutex m_mutex;
    std::atomic<DWORD> m_dwInitCount{0};  // written under m_mutex
    std::atomic<bool> m_bReleasing{false};
};

}  // namespace Ostrel
