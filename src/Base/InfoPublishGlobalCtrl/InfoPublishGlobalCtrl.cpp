#include "src/Base/InfoPublishGlobalCtrl/InfoPublishGlobalCtrl.h"

#include <new>
#include <utility>

#include "Public/ComPublic.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "src/Module/InfoPublish/InfoPublishMgr.h"

using namespace Ostrel;

namespace NETQuarn {

CInfoPublishGlobalCtrl* GetInfoPublishGlobalCtrl()
{
    static CNeverDestroyed<CInfoPublishGlobalCtrl> s_ctrl;
    return s_ctrl.Get();
}

BOOL CInfoPublishGlobalCtrl::InitAllResource()
try {
    InitLibPathTable();
    m_bCoreStarted = CoreBase_Init();
    if (!m_bCoreStarted) {
        return FALSE;
    }
    CoreBase_SetLogHeader(LibraryVersionText().c_str());
    CoreBase_SetLogFilePrefix("QPSS");

    if (!CreateInfoPublishMgr()) {
        LogError("CInfoPublishGlobalCtrl::InitAllResource, CreateInfoPublishMgr Failed");
        ReleaseAllResource();
        return FALSE;
    }
    m_calls.Open();
    return TRUE;
} catch (const std::bad_alloc&) {
    ReleaseAllResource();
    return FALSE;
}

BOOL CInfoPublishGlobalCtrl::CreateInfoPublishMgr()
{
    return m_infoPublishMgr.Get("CInfoPublishGlobalCtrl::CreateInfoPublishMgr, New m_pInfoPublishMgr Failed", [] {
        auto pManager = std::make_unique<CInfoPublishMgr>();
        if (!pManager->CheckResource()) {
            LogError("CInfoPublishGlobalCtrl::CreateInfoPublishMgr, CheckResource Failed");
            pManager.reset();
        }
        return pManager;
    }) != nullptr;
}

void CInfoPublishGlobalCtrl::ReleaseAllResource()
{
    m_infoPublishMgr.ShutDown();
    m_calls.CloseAndDrain();
    m_infoPublishMgr.Release();
    if (std::exchange(m_bCoreStarted, false)) {
        CoreBase_Fini();
    }
}

DWORD CInfoPublishGlobalCtrl::GetVersion()
{
    return kLibraryVersion;
}

}  // namespace NETQuarn
