#include "src/Base/TimerProxy/TimerProxyMgr.h"

#include <new>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/GlobalCtrl/LazyObject.h"
#include "src/Base/TimerProxy/TimerProxy.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

constexpr DWORD kMaxProxies = 256;

CLazyObject<CTimerProxyMgr>& Manager()
{
    struct Holder {
        CLazyObject<CTimerProxyMgr> manager{*GetCoreGlobalCtrl()};
    };
    static CNeverDestroyed<Holder> holder;
    return holder->manager;
}

// The log lines of an Interim_ call; the last two take the proxy's identifier.
struct InterimTexts {
    const char* pInvalidID;
    const char* pNoManager;
    const char* pNoProxy;
};

constexpr InterimTexts kRigisterTexts = {
    "Interim_RigisterTimerProxy, iProxyID == SDK_INVALID_ID",
    "[%d]Interim_RigisterTimerProxy, GetTimerProxyMgr Failed",
    "[%d]Interim_RigisterTimerProxy, pProxy == NULL",
};
constexpr InterimTexts kUnRigisterTexts = {
    "Interim_UnRigisterTimerProxy, iProxyID == SDK_INVALID_ID",
    "[%d]Interim_UnRigisterTimerProxy, GetTimerProxyMgr Failed",
    "[%d]Interim_UnRigisterTimerProxy, pProxy == NULL",
};

// The handle's read lock keeps the proxy alive through the call, and keeps nobody else out.
template <typename Operation>
BOOL WithProxy(int iProxyID, const InterimTexts& texts, Operation operation)
{
    if (iProxyID == SDK_INVALID_ID) {
        return Fail(kErrParameter, "%s", texts.pInvalidID);
    }
    CTimerProxyMgr* pManager = GetTimerProxyMgr();
    if (!pManager) {
        return Fail(kErrResource, texts.pNoManager, iProxyID);
    }
    const DWORD dwEarlierError = CoreBase_GetLastError();
    const CMemberGuard<CTimerProxy> proxy(*pManager, iProxyID);
    if (!proxy) {
        return Fail(dwEarlierError, texts.pNoProxy, iProxyID);
    }
    return operation(*proxy);
}

}  // namespace

CMemberBase* CTimerProxyMgr::NewMemoryObject(void* pTotalNum)
{
    try {
        return new CTimerProxy(*static_cast<const DWORD*>(pTotalNum));
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CTimerProxyMgr::NewMemoryObject, new CTimerProxy exception!!");
        return nullptr;
    }
}

int CTimerProxyMgr::CreateProxy(const TIMER_PROXY_PARAM* pParam)
{
    if (!pParam) {
        return FailHandle(kErrParameter);
    }
    TIMER_PROXY_PARAM param = *pParam;
    const int iProxyID = AllocIndex2(&param.dwTotalNum, &param);
    LogTagged(kLogTagLink, "CTimerProxyMgr::CreateProxy, iProxyID[%d]", iProxyID);
    return iProxyID;
}

// The callbacks end while the proxy can still be found. An owner that unregisters meanwhile is about to free what its
// callback uses, and has to wait for that callback rather than be told that there is no proxy.
void CTimerProxyMgr::DestoryProxy(int iProxyID)
{
    LogTagged(kLogTagLink, "CTimerProxyMgr::DestoryProxy, iProxyID[%d]", iProxyID);
    CMemberGuard<CTimerProxy> proxy(*this, iProxyID);
    if (proxy && proxy->EndExchange()) {
        proxy.Release();
        FreeIndex(iProxyID, TRUE);
    }
}

CTimerProxyMgr* GetTimerProxyMgr()
{
    return Manager().GetManager("GetTimerProxyMgr, New CTimerProxyMgr Failed", kMaxProxies);
}

void DestroyTimerProxyMgr()
{
    Manager().Release();
}

BOOL Interim_RigisterTimerProxy(int iProxyID, const TIMER_PROXY_MEMBER* pMember)
{
    return WithProxy(iProxyID, kRigisterTexts, [&](CTimerProxy& proxy) { return proxy.RigisterCommandIndex(pMember); });
}

BOOL Interim_UnRigisterTimerProxy(int iProxyID, DWORD nSessionIndex)
{
    return WithProxy(iProxyID, kUnRigisterTexts,
                     [&](CTimerProxy& proxy) { return proxy.UnRigisterCommandIndex(nSessionIndex); });
}

void Interim_CallTimerProxySoon(int iProxyID, DWORD nSessionIndex)
{
    CTimerProxyMgr* pManager = iProxyID == SDK_INVALID_ID ? nullptr : GetTimerProxyMgr();
    if (!pManager) {
        return;
    }
    const CSystemErrorKeeper keeper;
    const DWORD dwEarlierError = CoreBase_GetLastError();
    if (const CMemberGuard<CTimerProxy> proxy(*pManager, iProxyID); proxy) {
        proxy->CallSoon(nSessionIndex);
    }
    CoreBase_SetLastError(dwEarlierError);
}

}  // namespace Ostrel
