#include "src/Base/TimerProxy/TimerProxy.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "runtime/Clock.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

constexpr DWORD kMinCycleMs = 1000;
constexpr DWORD kTickCheckMs = 50;
constexpr DWORD kDefaultStack = 0;
constexpr TIMER_PROXY_MEMBER kFreeSlot = {0xFFFFFFFF, nullptr, nullptr};

}  // namespace

void CTimerProxy::ArrayDeleter::operator()(void* pTable) const
{
    CoreBase_DelArray(pTable);
}

template <typename T>
CTimerProxy::Table<T> CTimerProxy::NewTable() const
{
    if (m_dwTotalNum > UINT32_MAX / sizeof(T)) {
        return nullptr;
    }
    Table<T> pTable(static_cast<T*>(CoreBase_NewArray(static_cast<DWORD>(m_dwTotalNum * sizeof(T)))));
    if (pTable) {
        std::uninitialized_value_construct_n(pTable.get(), m_dwTotalNum);
    }
    return pTable;
}

CTimerProxy::CTimerProxy(DWORD dwTotalNum) : m_dwTotalNum(dwTotalNum)
{
    m_bInitResource = AllocResource();
}

CTimerProxy::~CTimerProxy()
{
    EndExchange();
    for (DWORD dwSlot = 0; dwSlot < m_dwMemberLocks; ++dwSlot) {
        ZRT_MutexDestroy(&m_pMemberLock[dwSlot]);
    }
    if (m_bProxyLock) {
        ZRT_MutexDestroy(&m_ProxyLock);
    }
}

BOOL CTimerProxy::AllocResource()
{
    if (!(m_pMemberInfo = NewTable<TIMER_PROXY_MEMBER>())) {
        return Fail(kErrResource, "[%d]CTimerProxy::AllocResource, New m_pMemberInfo Failed, m_dwTotalNum[%d]",
                    GetIndex(), m_dwTotalNum);
    }
    if (!(m_pMemberProccess = NewTable<SlotWork>())) {
        return Fail(kErrResource, "[%d]CTimerProxy::AllocResource, New m_pMemberProccess Failed, m_dwTotalNum[%d]",
                    GetIndex(), m_dwTotalNum);
    }
    if (!(m_pMemberLock = NewTable<ZRT_MUTEX_T>())) {
        return Fail(kErrResource, "[%d]CTimerProxy::AllocResource, New m_pMemberLock Failed, m_dwTotalNum[%d]",
                    GetIndex(), m_dwTotalNum);
    }
    if (!(m_bProxyLock = ZRT_MutexCreate(&m_ProxyLock) == 0)) {
        return Fail(kErrResource, "[%d]CTimerProxy::AllocResource, Create m_ProxyLock failed! syserror[%d]", GetIndex(),
                    ZRT_GetSystemLastError());
    }
    for (DWORD dwSlot = 0; dwSlot < m_dwTotalNum; ++dwSlot) {
        if (ZRT_MutexCreate(&m_pMemberLock[dwSlot]) != 0) {
            return Fail(kErrResource, "[%d]CTimerProxy::AllocResource, ZRT_MutexCreate Failed, syserror[%d]",
                        GetIndex(), ZRT_GetSystemLastError());
        }
        ++m_dwMemberLocks;
        m_pMemberInfo[dwSlot] = kFreeSlot;
        m_pMemberProccess[dwSlot].dwSlot = dwSlot;
        m_pMemberProccess[dwSlot].pProxy = this;
    }
    if (!m_semExit.Create()) {
        return Fail(kErrResource, "[%d]CTimerProxy::AllocResource, Create m_semExit Failed, syserror[%d]", GetIndex(),
                    ZRT_GetSystemLastError());
    }
    return TRUE;
}

BOOL CTimerProxy::Start(void* pParam)
{
    if (!m_bInitResource) {
        return Fail(kErrResource);
    }
    m_param = *static_cast<const TIMER_PROXY_PARAM*>(pParam);
    if (!GetCoreGlobalCtrl()->IsShortTimerAllowed()) {
        m_param.dwCycleTime = std::max(m_param.dwCycleTime, kMinCycleMs);
    }
    return TRUE;
}

BOOL CTimerProxy::Stop()
{
    EndExchange();
    return TRUE;
}

bool CTimerProxy::EndExchange()
{
    if (!m_bInitResource || m_bStop.exchange(true)) {
        return false;
    }
    CRuntimeMutexGuard lock(&m_ProxyLock);
    CJoiningThread thread = std::move(m_exchangeThread);
    lock.Release();
    m_semExit.Post();
    thread.Join();
    return true;
}

BOOL CTimerProxy::RigisterCommandIndex(const TIMER_PROXY_MEMBER* pMember)
{
    if (!pMember) {
        return Fail(
            kErrParameter,
            "[%d]CTimerProxy::RigisterCommandIndex, Invalid Param, m_bInitResource[%d], pPreviewParam[0x%X], m_dwTotalNum[%d]",
            GetIndex(), m_bInitResource, LogPtr(pMember), m_dwTotalNum);
    }
    const DWORD dwSlot = pMember->dwSessionIndex;
    if (dwSlot >= m_dwTotalNum || !m_bInitResource) {
        return Fail(
            kErrParameter,
            "[%d]CTimerProxy::RigisterCommandIndex, Invalid Param, m_bInitResource[%d], pPreviewParam[0x%X], dwSessionIndex[%d], m_dwTotalNum[%d]",
            GetIndex(), m_bInitResource, LogPtr(pMember), dwSlot, m_dwTotalNum);
    }
    if (!pMember->fnDataCallBack) {
        return Fail(kErrParameter, "[%d]CTimerProxy::RigisterCommandIndex, fnDataCallBack == NULL", GetIndex());
    }
    if (!AddProxyCycle()) {
        return Fail(kErrResource, "[%d]CTimerProxy::RigisterCommandIndex, AddProxyCycle Failed", GetIndex());
    }

    // Without the slot's mutex: members register under their table's lock, which callbacks take under that mutex.
    if (m_pMemberProccess[dwSlot].bTaken.exchange(true)) {
        LogError("[%d]CTimerProxy::RigisterCommandIndex, dwSessionIndex1[%d] is Used, dwSessionIndex2[%d]", GetIndex(),
                 dwSlot, dwSlot);
        DelProxyCycle();
        Utils_Assert();
        return Fail(kErrResource);
    }
    m_pMemberInfo[dwSlot] = *pMember;
    m_pMemberProccess[dwSlot].bRegistered = true;
    return TRUE;
}

BOOL CTimerProxy::UnRigisterCommandIndex(DWORD nSessionIndex)
{
    if (nSessionIndex >= m_dwTotalNum || !m_bInitResource) {
        return Fail(
            kErrParameter,
            "[%d]CTimerProxy::UnRigisterCommandIndex, Invalid Param, nSessionIndex[%d], m_dwTotalNum[%d], m_bInitResource[%d]",
            GetIndex(), nSessionIndex, m_dwTotalNum, m_bInitResource);
    }

    CRuntimeMutexGuard lock(&m_pMemberLock[nSessionIndex]);
    if (!m_pMemberProccess[nSessionIndex].bRegistered.exchange(false)) {
        LogError("[%d]CTimerProxy::UnRigisterCommandIndex, Invalid dwSessionIndex[%d]", GetIndex(), nSessionIndex);
        Utils_Assert();
        return Fail(kErrParameter);
    }
    m_pMemberInfo[nSessionIndex] = kFreeSlot;
    m_pMemberProccess[nSessionIndex].bTaken = false;
    lock.Release();
    DelProxyCycle();
    return TRUE;
}

BOOL CTimerProxy::AddProxyCycle()
{
    const CRuntimeMutexGuard lock(&m_ProxyLock);
    if (m_bStop) {
        return FALSE;
    }
    if (!m_exchangeThread.Joinable() && !StartExchange()) {
        return Fail(kErrResource, "[%d]CTimerProxy::AddProxyCycle, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                    ZRT_GetSystemLastError());
    }
    ++m_dwRegistered;
    return TRUE;
}

// The thread's end waits for the callbacks. With every slot free, one that still runs has unregistered itself and may
// well be the caller, so the thread then stays until the next occasion.
void CTimerProxy::DelProxyCycle()
{
    const CRuntimeMutexGuard lock(&m_ProxyLock);
    if (--m_dwRegistered != 0 || m_param.bKeepThread || m_dwRunningCallbacks != 0 || m_bStop) {
        return;
    }
    m_semExit.Post();
    m_exchangeThread.Join();
    m_semExit.Wait(0);  // a thread that had no pool left without taking the signal
}

// The pool is there before the first registration returns, so that CallSoon is heard at once.
bool CTimerProxy::StartExchange()
{
    const ZRT_HANDLE hPool = Utils_CreateThreadPool(ProxyWork, m_param.byThreadNum);
    if (!hPool) {
        LogError("CTimerProxy::ExchangeThread, Utils_CreateThreadPool Failed, syserror[%d]", ZRT_GetSystemLastError());
    }
    SetPool(hPool);
    if (m_exchangeThread.Start([this, hPool, dwNow = ZRT_GetTimeTick()] { ExchangeThread(hPool, dwNow); },
                               kDefaultStack)) {
        return true;
    }
    SetPool(nullptr);
    if (hPool) {
        const CSystemErrorKeeper keeper;
        Utils_DestoryThreadPool(hPool);
    }
    return false;
}

void CTimerProxy::SetPool(ZRT_HANDLE hPool)
{
    const std::lock_guard lock(m_poolLock);
    m_hPool = hPool;
}

void CTimerProxy::ExchangeThread(ZRT_HANDLE hPool, DWORD dwCycleStart)
{
    if (!hPool) {
        return;
    }
    for (; WaitForCycle(dwCycleStart); dwCycleStart = ZRT_GetTimeTick()) {
        if (m_param.fnGetCycleTime) {
            m_param.dwCycleTime = m_param.fnGetCycleTime();
        }
        PostSlots(hPool);
    }
    SetPool(nullptr);
    Utils_DestoryThreadPool(hPool);
    m_asked.Drop();  // with the task that was to call them
    for (DWORD dwSlot = 0; dwSlot < m_dwTotalNum; ++dwSlot) {
        m_pMemberProccess[dwSlot].bBusy = false;
    }
}

// Waits in steps so that the cycle is the tick's, like the time-outs that the callbacks check. False to end the thread.
bool CTimerProxy::WaitForCycle(DWORD dwCycleStart)
{
    for (;;) {
        const DWORD dwLeft = m_param.dwCycleTime - std::min(ZRT_GetTimeTick() - dwCycleStart, m_param.dwCycleTime);
        if (m_semExit.Wait(std::min(dwLeft, kTickCheckMs)) || m_bStop) {
            return false;
        }
        if (dwLeft == 0) {
            return true;
        }
    }
}

void CTimerProxy::PostSlots(ZRT_HANDLE hPool)
{
    for (DWORD dwSlot = 0; dwSlot < m_dwTotalNum && !m_bStop; ++dwSlot) {
        SlotWork& work = m_pMemberProccess[dwSlot];
        if (!work.bRegistered) {
            continue;
        }
        if (work.bBusy.exchange(true)) {
            LogError("CTimerProxy::ExchangeThread, TimerProxy work is processing, iProxy[%d]", dwSlot);
        } else if (!Utils_PostWorkToThreadPool(hPool, ProxyWork, &work)) {
            work.bBusy = false;
            LogError("CTimerProxy::ExchangeThread, ZRT_ThreadPoolFlex_Work Failed! iProxy[%d], syserror[%d]", dwSlot,
                     ZRT_GetSystemLastError());
        }
    }
}

void CTimerProxy::CallSoon(DWORD nSessionIndex)
{
    if (nSessionIndex >= m_dwTotalNum || !m_bInitResource) {
        return;
    }
    SlotWork& work = m_pMemberProccess[nSessionIndex];
    work.bAgain = true;
    if (work.bRegistered && !work.bBusy.exchange(true) && !Post(work)) {
        work.bBusy = false;
    }
}

// The caller has made the slot busy, and clears that when this fails.
bool CTimerProxy::Post(SlotWork& work)
{
    const auto post = [this] {
        const std::lock_guard lock(m_poolLock);
        return m_hPool && Utils_PostWorkToThreadPool(m_hPool, ProxyWork, &m_askedWork);
    };
    return m_asked.AddAndPost(&work, post, [](SlotWork* pJoined) { pJoined->bBusy = false; });
}

void CTimerProxy::ProxyWork(void* pSlotWork)
{
    SlotWork& work = *static_cast<SlotWork*>(pSlotWork);
    if (&work == &work.pProxy->m_askedWork) {
        work.pProxy->CallAskedSlots();
    } else {
        CallSlotAgainAndAgain(work);
    }
}

// A call that CallSoon asked for while this one ran follows it here; the one that asks finds the slot busy until then.
void CTimerProxy::CallSlotAgainAndAgain(SlotWork& work)
{
    do {
        work.pProxy->CallSlot(work);
        work.bBusy = false;
    } while (work.bAgain && !work.bBusy.exchange(true));
}

void CTimerProxy::CallAskedSlots()
{
    m_asked.TakeEach([](SlotWork* pWork) { CallSlotAgainAndAgain(*pWork); });
}

void CTimerProxy::CallSlot(SlotWork& work)
{
    const CRuntimeMutexGuard lock(&m_pMemberLock[work.dwSlot]);
    work.bAgain = false;
    if (!work.bRegistered) {
        return;
    }
    ++m_dwRunningCallbacks;
    const CScopeExit returned([&] { --m_dwRunningCallbacks; });
    const TIMER_PROXY_MEMBER member = m_pMemberInfo[work.dwSlot];
    member.fnDataCallBack(member.pUserData);
}

}  // namespace Ostrel
