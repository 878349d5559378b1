#include "src/Base/GlobalCtrl/CtrlCoreBase.h"

#include <mutex>

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

CCtrlCoreBase::CCtrlCoreBase()
{
    if (!m_mutex.IsValid()) {
        // Not through the log service: that belongs to a controller, which may be this one.
        ZRT_OutputDebug("CCtrlBasePrivate::CCtrlBasePrivate, ZRT_MutexCreate Failed, syserror[%d]",
                        ZRT_GetSystemLastError());
    }
}

CCtrlCoreBase::~CCtrlCoreBase() = default;

BOOL CCtrlCoreBase::Init()
{
    if (!IsValid()) {
        return FALSE;
    }
    const std::lock_guard lock(m_mutex);
    if (m_dwInitCount == 0 && !InitAllResource()) {
        return Fail(kErrResource);
    }
    ++m_dwInitCount;
    return TRUE;
}

BOOL CCtrlCoreBase::Fini()
{
    if (!IsValid()) {
        return Fail(kErrNotInitialised);
    }
    const std::lock_guard lock(m_mutex);
    if (m_dwInitCount == 0) {
        return Fail(kErrNotInitialised);
    }
    if (--m_dwInitCount == 0) {
        m_bReleasing = true;
        ReleaseAllResource();
        m_bReleasing = false;
    }
    return TRUE;
}

BOOL CCtrlCoreBase::IsValid() const
{
    return m_mutex.IsValid() || Fail(kErrResource);
}

BOOL CCtrlCoreBase::RefuseAsNotInit() const
{
    return IsValid() && Fail(kErrNotInitialised);
}

BOOL CCtrlCoreBase::Lock()
{
    return IsValid() && ZRT_MutexLock(m_mutex.Get()) == 0;
}

BOOL CCtrlCoreBase::Unlock()
{
    return IsValid() && ZRT_MutexUnlock(m_mutex.Get()) == 0;
}

}  // namespace Ostrel
