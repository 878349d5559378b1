#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/TimerProxy/TimerProxyMgr.h"

namespace Ostrel {
namespace {

CTimerProxyMgr* RunningManager()
{
    return GetCoreGlobalCtrl()->IsInit() ? GetTimerProxyMgr() : nullptr;
}

}  // namespace

int CoreBase_CreateTimerProxy(const TIMER_PROXY_PARAM* pParam)
{
    CTimerProxyMgr* pManager = RunningManager();
    return pManager ? pManager->CreateProxy(pParam) : SDK_INVALID_ID;
}

void CoreBase_DestroyTimerProxy(int iProxyID)
{
    if (CTimerProxyMgr* pManager = RunningManager()) {
        pManager->DestoryProxy(iProxyID);
    }
}

BOOL CoreBase_RigisterTimerProxy(int iProxyID, const TIMER_PROXY_MEMBER* pMember)
{
    return GetCoreGlobalCtrl()->IsInit() && Interim_RigisterTimerProxy(iProxyID, pMember);
}

BOOL CoreBase_UnRigisterTimerProxy(int iProxyID, DWORD nSessionIndex)
{
    return GetCoreGlobalCtrl()->IsInit() && Interim_UnRigisterTimerProxy(iProxyID, nSessionIndex);
}

void CoreBase_CallTimerProxySoon(int iProxyID, DWORD nSessionIndex)
{
    if (GetCoreGlobalCtrl()->IsInit()) {
        Interim_CallTimerProxySoon(iProxyID, nSessionIndex);
    }
}

}  // namespace Ostrel
