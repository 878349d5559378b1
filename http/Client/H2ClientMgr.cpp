#include "http/Client/H2ClientMgr.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "http/UtilsGlobalCtrl.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr DWORD kHeartbeatCycle = 5000;
constexpr BYTE kHeartbeatThreads = 16;

using CSessionGuard = CMemberGuard<CH2Session>;

}  // namespace

CH2ClientMgr::~CH2ClientMgr()
{
    ShutDown();
    if (m_iHeartbeatProxy != SDK_INVALID_ID) {
        CoreBase_DestroyTimerProxy(m_iHeartbeatProxy);
    }
    if (m_hReleasePool) {
        CoreBase_DestroyThreadPool(m_hReleasePool);
    }
}

BOOL CH2ClientMgr::CheckResource()
{
    return CMemberMgrBase::CheckResource() || Fail(kErrResource, "CH2ClientMgr::CheckResource, Failed!");
}

CMemberBase* CH2ClientMgr::NewMemoryObject(void*)
{
    try {
        return new CH2Session(*this);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CH2ClientMgr::NewMemoryObject, new CH2Session Exception!!!");
        return nullptr;
    }
}

int CH2ClientMgr::Create(const HTTP_CONNECT_INFO& info, H2Support& support)
{
    support = H2Support::Unknown;
    if (!CheckResource()) {
        return FailHandle(kErrResource, "CH2ClientMgr::Create, CheckResource Failed");
    }
    int iHandle = Reuse(info, support);
    if (support != H2Support::Unknown) {
        return iHandle;
    }
    // Whoever had the lock before may have been connecting to the same server.
    const std::lock_guard lock(m_createLock);
    iHandle = Reuse(info, support);
    return support != H2Support::Unknown ? iHandle : Open(info, support);
}

int CH2ClientMgr::Reuse(const HTTP_CONNECT_INFO& info, H2Support& support)
{
    if (IsNotSupportH2(info)) {
        LogDebug("CH2ClientMgr::Create, IsNotSupportH2 Failed");
        support = H2Support::Absent;
        return SDK_INVALID_ID;
    }
    for (int iHandle = 0; iHandle < GetHandleLimit(); ++iHandle) {
        if (!GetMember(iHandle)) {
            continue;
        }
        const CSessionGuard session(*this, iHandle);
        if (session && session->AddUserIfReusable(info)) {
            support = H2Support::Ready;
            return iHandle;
        }
    }
    return SDK_INVALID_ID;
}

int CH2ClientMgr::Open(const HTTP_CONNECT_INFO& info, H2Support& support)
{
    if (GetCurrNum() == m_dwCapacity && !ReleaseUnusedSession()) {
        return FailHandle(kErrTableFull, "CH2ClientMgr::Create, ReleaseUnusedSession Failed");
    }
    const int iHandle = AllocIndex2(nullptr, const_cast<HTTP_CONNECT_INFO*>(&info));
    if (iHandle < 0) {
        return SDK_INVALID_ID;
    }
    CScopeExit discard([&] {
        const DWORD dwError = CoreBase_GetLastError();
        FreeIndex(iHandle, TRUE);
        CoreBase_SetLastError(dwError);
    });

    // The session offers itself to nobody before its test is through, so clients of other servers need not wait for it.
    if (const CSessionGuard session(*this, iHandle); session) {
        support = session->DoH2Test();
    }
    if (support == H2Support::Absent) {
        AddNotSupportH2(info);
    }
    if (support != H2Support::Ready) {
        return SDK_INVALID_ID;
    }
    discard.Dismiss();
    return iHandle;
}

void CH2ClientMgr::Destroy(int iHandle)
{
    if (!CheckResource()) {
        LogError("CH2ClientMgr::Destroy, CheckResource Failed, iHandle[%d]", iHandle);
    } else if (const CSessionGuard session(*this, iHandle); session) {
        session->RemoveUser();
    }
}

H2Outcome CH2ClientMgr::SendWithRecv(int iHandle, const H2_STREAM_REQUEST& request, CH2BuffStorage& reply)
{
    if (!CheckResource()) {
        LogError("CH2ClientMgr::SendWithRecv, CheckResource Failed, iHandle[%d]", iHandle);
        return H2Outcome::Failed;
    }
    const CSessionGuard session(*this, iHandle);
    return session ? session->SendWithRecv(request, reply) : H2Outcome::Failed;
}

BOOL CH2ClientMgr::ReleaseUnusedSession()
{
    for (int iHandle = 0; iHandle < GetHandleLimit(); ++iHandle) {
        if (!TryLockMember(iHandle)) {
            continue;
        }
        auto* pSession = static_cast<CH2Session*>(GetMember(iHandle));
        const bool bUnused = pSession && pSession->MarkReleasedIfUnused();
        UnlockMember(iHandle);
        if (bUnused) {
            FreeIfReleased(iHandle);
            WaitWhileFreeing(iHandle);  // the release pool may have been quicker
            return TRUE;
        }
    }
    return FALSE;
}

bool CH2ClientMgr::IsNotSupportH2(const HTTP_CONNECT_INFO& info)
{
    const std::lock_guard lock(m_lock);
    return std::find(m_notSupportH2.begin(), m_notSupportH2.end(), std::tie(info.address, info.wPort, info.bHttps)) !=
           m_notSupportH2.end();
}

void CH2ClientMgr::AddNotSupportH2(const HTTP_CONNECT_INFO& info)
{
    const std::lock_guard lock(m_lock);
    if (m_notSupportH2.size() == m_dwCapacity) {
        m_notSupportH2.pop_front();
    }
    m_notSupportH2.emplace_back(info.address, info.wPort, info.bHttps);
}

int CH2ClientMgr::GetHeartbeatProxy()
{
    const std::lock_guard lock(m_lock);
    if (m_iHeartbeatProxy == SDK_INVALID_ID) {
        TIMER_PROXY_PARAM param = {};
        param.dwTotalNum = m_dwCapacity;
        param.dwCycleTime = kHeartbeatCycle;
        param.byThreadNum = kHeartbeatThreads;
        m_iHeartbeatProxy = CoreBase_CreateTimerProxy(&param);
    }
    return m_iHeartbeatProxy;
}

BOOL CH2ClientMgr::CreateThreadPool()
{
    const DWORD dwSize = GetUtilsGlobalCtrl()->GetH2PoolSize();
    m_hReleasePool = CoreBase_CreateThreadPool(ReleaseThreadPoolProcess, dwSize);
    if (!m_hReleasePool) {
        return Fail(kErrResource, "CH2ClientMgr::CreateThreadPool, CoreBase_CreateThreadPool Failed, Error[%d]",
                    CoreBase_GetLastError());
    }
    LogDebug("CH2ClientMgr::CreateThreadPool, CoreBase_CreateThreadPool Succ, [%d]", dwSize);
    return TRUE;
}

BOOL CH2ClientMgr::PostToReleasePool(int iHandle)
{
    const std::lock_guard lock(m_lock);
    if (!m_hReleasePool && !CreateThreadPool()) {
        return FALSE;
    }
    if (!CoreBase_PostWorkToThreadPool(m_hReleasePool, ReleaseThreadPoolProcess,
                                       reinterpret_cast<void*>(static_cast<intptr_t>(iHandle)))) {
        LogError("CH2ClientMgr::PostToReleasePool, CoreBase_PostWorkToThreadPool Failed, Error[%d]",
                 CoreBase_GetLastError());
        return FALSE;
    }
    return TRUE;
}

void CH2ClientMgr::ReleaseThreadPoolProcess(void* pHandle)
{
    if (CH2ClientMgr* pPool = GetUtilsGlobalCtrl()->GetH2ClientMgr()) {
        pPool->FreeIfReleased(static_cast<int>(reinterpret_cast<intptr_t>(pHandle)));
    }
}

// By now a full pool may have freed the slot and given it to another session.
BOOL CH2ClientMgr::FreeIfReleased(int iHandle)
{
    return FreeIndexIf(iHandle, [](CMemberBase& session) { return session.IsClosing(); });
}

}  // namespace Pellam
