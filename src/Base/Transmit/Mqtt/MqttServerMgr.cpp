#include "src/Base/Transmit/Mqtt/MqttServerMgr.h"

#include <new>
#include <utility>

#include "src/Base/TimerProxy/TimerProxyMgr.h"
#include "src/Base/Transmit/Mqtt/MqttServerSession.h"
#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

constexpr int kSessionsPerAllocation = 128;
constexpr DWORD kHeartbeatTick = 5000;
constexpr BYTE kHeartbeatThreads = 64;

}  // namespace

CMqttServerMgr::CMqttServerMgr(DWORD dwTotalNum) : CMemberMgrBase(dwTotalNum)
{
    if (!CreateMemoryPool(GetMemPoolParam())) {
        Fail(kErrResource, "CMqttServerMgr::CMqttServerMgr, CreateMemoryPool Failed");
        return;
    }
    LogDebug("CMqttServerMgr::CMqttServerMgr, CreateMemoryPool SUCC, MemPoolIndex[%d]", GetMemoryPoolIndex());
    m_bInitSucc = CreateProxy(dwTotalNum);
    if (!m_bInitSucc) {
        LogError("CMqttServerMgr::CMqttServerMgr, CreateProxy Failed, error[%d]", CoreBase_GetLastError());
    }
}

CMqttServerMgr::~CMqttServerMgr()
{
    // Sessions unregister from the proxy as they stop.
    ShutDown();
    DestroyProxy();
}

MEMBER_POOL_PARAM CMqttServerMgr::GetMemPoolParam()
{
    return {sizeof(CMqttServerSession), kSessionsPerAllocation};
}

BOOL CMqttServerMgr::CreateProxy(DWORD dwMaxNum)
{
    TIMER_PROXY_PARAM param = {};
    param.dwTotalNum = dwMaxNum;
    param.dwCycleTime = kHeartbeatTick;
    param.byThreadNum = kHeartbeatThreads;
    param.bKeepThread = 1;

    CTimerProxyMgr* const pProxies = GetTimerProxyMgr();
    const int iProxyID = pProxies ? pProxies->CreateProxy(&param) : SDK_INVALID_ID;
    if (iProxyID < 0) {
        LogError("CMqttServerMgr::CreateProxy, CreateProxy Failed!, error[%d], dwMaxNum[%d]", CoreBase_GetLastError(),
                 dwMaxNum);
        return FALSE;
    }
    m_iTimeOutProxyID = iProxyID;
    LogTagged(kLogTagLink, "CMqttServerMgr::CreateProxy, m_iTimeOutProxyID[%d], dwMaxNum[%d]", iProxyID, dwMaxNum);
    return TRUE;
}

void CMqttServerMgr::DestroyProxy()
{
    LogTagged(kLogTagLink, "CMqttServerMgr::DestroyProxy, m_iTimeOutProxyID[%d]", m_iTimeOutProxyID);
    const int iProxyID = std::exchange(m_iTimeOutProxyID, SDK_INVALID_ID);
    if (CTimerProxyMgr* const pProxies = iProxyID != SDK_INVALID_ID ? GetTimerProxyMgr() : nullptr) {
        pProxies->DestoryProxy(iProxyID);
    }
}

BOOL CMqttServerMgr::CheckResource()
{
    if (!CMemberMgrBase::CheckResource() || !m_bInitSucc) {
        LogError("CMqttServerMgr::CheckResource, Failed, m_bInitSucc[%d]", m_bInitSucc);
        return FALSE;
    }
    return TRUE;
}

CMemberBase* CMqttServerMgr::NewMemoryObject(void*)
{
    try {
        return new (GetMemoryPoolIndex()) CMqttServerSession(*this);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CMqttServerMgr::NewMemoryObject, new CMqttServerSession exception!!");
        return nullptr;
    }
}

int CMqttServerMgr::Create(MQTT_SESSION_PARAM* pServerParam)
{
    if (!pServerParam) {
        return FailHandle(kErrWrongState, "CMqttServerMgr::Create, pServerParam == NULL");
    }
    return AllocIndex2(pServerParam, pServerParam);
}

void CMqttServerMgr::DestroyByListen(int iListenHandle)
{
    if (iListenHandle < 0) {
        return;
    }
    const auto pick = [iListenHandle](CMemberBase& member) {
        auto& session = static_cast<CMqttServerSession&>(member);
        if (session.GetListenHandle() != iListenHandle) {
            return false;
        }
        session.SkipCloseWait();
        return true;
    };
    const DWORD dwError = CoreBase_GetLastError();
    for (int iHandle = 0; iHandle < GetHandleLimit(); ++iHandle) {
        if (!FreeIndexIf(iHandle, pick)) {
            WaitWhileFreeing(iHandle);
        }
    }
    CoreBase_SetLastError(dwError);
}

}  // namespace Ostrel
