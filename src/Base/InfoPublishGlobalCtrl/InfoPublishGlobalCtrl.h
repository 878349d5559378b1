#pragma once

#include "src/Base/GlobalCtrl/CtrlCoreBase.h"
#include "src/Base/GlobalCtrl/LazyObject.h"
#include "src/Base/Utils/Gate.h"

namespace NETQuarn {

class CInfoPublishMgr;

// The information-publishing server's start and stop. It holds one reference on the core.
class CInfoPublishGlobalCtrl : public Ostrel::CCtrlCoreBase {
public:
    BOOL InitAllResource() override;
    void ReleaseAllResource() override;
    DWORD GetVersion() override;

    CInfoPublishMgr* GetInfoPublishMgr() const { return m_infoPublishMgr.Peek(); }

    // A host's call is inside this while it uses the manager. A getter may be waiting for a device when the last Fini
    // comes; that stops the listeners, which ends the wait, and then lets the calls leave.
    Ostrel::CGate& Calls() { return m_calls; }

private:
    BOOL CreateInfoPublishMgr();

    bool m_bCoreStarted = false;
    Ostrel::CLazyObject<CInfoPublishMgr> m_infoPublishMgr{*this};
    Ostrel::CGate m_calls;
};

CInfoPublishGlobalCtrl* GetInfoPublishGlobalCtrl();

}  // namespace NETQuarn
