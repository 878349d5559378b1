// The core's start, release, last error and locks. Its settings are in CoreSettings.cpp, and whatever reaches into a
// higher layer is in LazyObjects.cpp.
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "runtime/Base.h"
#include "runtime/Thread.h"
#include "src/Base/GlobalCtrl/MsgCallBackBase.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/TimerProxy/TimerProxyMgr.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "src/Module/Log/LogModule.h"

namespace Ostrel {
namespace {

constexpr DWORD kTimerTurnTime = 10;
constexpr uint64_t kMsPerSecond = 1000;

// A code counts only in the run of the core in which it was stored, which spares a release from visiting the threads.
struct THREAD_ERROR {
    DWORD dwEpoch;
    DWORD dwError;
};
thread_local THREAD_ERROR t_lastError;

// Says whether dwSeconds have passed since u64Start, and then begins the next period. A period of 0 never ends, and
// one that is switched on counts from then.
bool PeriodEnds(uint64_t& u64Start, DWORD dwSeconds)
{
    const uint64_t u64Now = ZRT_GetTimeTick64();
    if (dwSeconds != 0 && u64Now - u64Start < dwSeconds * kMsPerSecond) {
        return false;
    }
    u64Start = u64Now;
    return dwSeconds != 0;
}

}  // namespace

CCoreGlobalCtrlBase::CCoreGlobalCtrlBase()
{
    std::fill(m_poolIndexes.begin(), m_poolIndexes.end(), kHeapPoolIndex);
    SetDefaults();
}

CCoreGlobalCtrlBase::~CCoreGlobalCtrlBase() = default;

BOOL CCoreGlobalCtrlBase::InitAllResource()
{
    if (ZRT_Init() != 0) {
        return FALSE;
    }
    if (!StartServices()) {
        ReleaseAllResource();
        return FALSE;
    }

    // A machine without an address is no failure of the start.
    const DWORD dwError = GetLastError();
    RefreshLocalIP();
    SetLastError(dwError);
    return TRUE;
}

BOOL CCoreGlobalCtrlBase::StartServices()
{
    if (!CreateLocks() || !ClearLogTag() || !CreateGlobalMemoryPool() || !CreateLogService()) {
        return FALSE;
    }
    m_dwErrorEpoch = ++m_dwStartCount;
    if (!GetMsgCallBackBase() || !GetTimerProxyMgr() || !StartAsyncIO() || !CreatePortMultiList()) {
        return FALSE;
    }
    return StartTimerThread();
}

void CCoreGlobalCtrlBase::ReleaseAllResource()
{
    StopTimerThread();
    ReleaseManagers();
    DestroyTimerProxyMgr();
    StopAsyncIO();

    m_rsaKey.Release();
    m_sslTrans.Release();
    m_pMsgCallBack.reset();
    DestroyLogService();
    m_zlibAPI.Release();

    m_dwErrorEpoch = 0;
    m_bLocksCreated = false;

    DestroyPortMultiList();
    ReleaseGlobalMemoryPool();
    DestroyMemoryMgr();
    SetDefaults();
    ZRT_Fini();
}

void CCoreGlobalCtrlBase::ReleaseManagers()
{
    // Server links close through the other tables, and those close server links of their own. So every table is
    // emptied, the server links first, while all of them can still be reached.
    m_serverLinkMgr.ShutDown();
    m_mqttListenMgr.ShutDown();
    m_mqttServerMgr.ShutDown();
    m_secureListenMgr.ShutDown();
    m_secureLinkMgr.ShutDown();
    m_krudpLinkMgr.ShutDown();

    m_mqttListenMgr.Release();
    m_mqttServerMgr.Release();
    m_secureListenMgr.Release();
    m_secureLinkMgr.Release();
    m_krudpLinkMgr.Release();
    m_serverLinkMgr.Release();
}

void CCoreGlobalCtrlBase::SetLastError(DWORD dwError)
{
    if (const DWORD dwEpoch = m_dwErrorEpoch.load(std::memory_order_relaxed)) {
        t_lastError = {dwEpoch, dwError};
    } else {
        m_dwSharedError = dwError;
    }
}

DWORD CCoreGlobalCtrlBase::GetLastError() const
{
    const DWORD dwEpoch = m_dwErrorEpoch.load(std::memory_order_relaxed);
    if (dwEpoch == 0) {
        return m_dwSharedError;
    }
    return t_lastError.dwEpoch == dwEpoch ? t_lastError.dwError : kErrNone;
}

BOOL CCoreGlobalCtrlBase::CreateLocks()
{
    if (m_bLocksCreated) {
        Utils_Assert();
        return FALSE;
    }
    m_bLocksCreated = m_sslLock.IsValid() && m_zlibLock.IsValid() && m_registryLock.IsValid() && m_tagLock.IsValid() &&
                      m_settingsLock.IsValid();
    return m_bLocksCreated;
}

BOOL CCoreGlobalCtrlBase::SSLLock()
{
    return m_bLocksCreated && ZRT_MutexLock(m_sslLock.Get()) == 0;
}

BOOL CCoreGlobalCtrlBase::SSLUnlock()
{
    return ZRT_MutexUnlock(m_sslLock.Get()) == 0;
}

BOOL CCoreGlobalCtrlBase::ZlibLock()
{
    return m_bLocksCreated && ZRT_MutexLock(m_zlibLock.Get()) == 0;
}

BOOL CCoreGlobalCtrlBase::ZlibUnlock()
{
    return ZRT_MutexUnlock(m_zlibLock.Get()) == 0;
}

BOOL CCoreGlobalCtrlBase::CreateGlobalMemoryPool()
{
    constexpr DWORD kManyUnits = 0x28000;
    constexpr MEM_POOL_PARAM kPools[kGlobalPoolCount] = {
        {16, 256, kManyUnits, FALSE},                   // kObjPrivatePool
        {kSignalChunkSize, 256, kManyUnits, FALSE},     // kSignalPool
        {kThreadCtrlChunkSize, 64, kManyUnits, FALSE},  // kThreadCtrlPool
        {kXmlChunkSize, 64, kManyUnits, FALSE},         // kXmlPool
        {kLinkChunkSize, 16, 40960, FALSE},             // kLinkPool
    };

    CMemoryMgr* pMemoryMgr = GetMemoryMgr();
    if (!pMemoryMgr) {
        LogError("CCoreGlobalCtrlBase::CreateGlobalMemoryPool, GetMemoryMgr Failed");
        return FALSE;
    }
    // The index of a pool that cannot be made is the heap's.
    for (int i = 0; i < kGlobalPoolCount; ++i) {
        m_poolIndexes[i] = pMemoryMgr->CreateMemoryPoolByParam(kPools[i]);
    }
    return TRUE;
}

void CCoreGlobalCtrlBase::ReleaseGlobalMemoryPool()
{
    for (auto& poolIndex : m_poolIndexes) {
        const int nIndex = poolIndex.exchange(kHeapPoolIndex);
        if (nIndex >= 0) {
            GetMemoryMgr()->ReleaseMemoryPool(nIndex);
        }
    }
}

BOOL CCoreGlobalCtrlBase::CreateLogService()
{
    m_pLogService = LogModule_CreateLogService();
    return m_pLogService != nullptr;
}

void CCoreGlobalCtrlBase::DestroyLogService()
{
    if (CLogService* pService = m_pLogService.exchange(nullptr)) {
        LogModule_DestroyLogService(pService);
    }
}

int CCoreGlobalCtrlBase::RegisterLogService(CLogService* pService)
{
    const std::lock_guard lock(m_registryLock);
    if (std::find(m_logServices.begin(), m_logServices.end(), pService) != m_logServices.end()) {
        Utils_Assert();
        return -1;
    }
    const auto entry = std::find(m_logServices.begin(), m_logServices.end(), nullptr);
    if (entry == m_logServices.end()) {
        return -1;
    }
    *entry = pService;
    return static_cast<int>(entry - m_logServices.begin());
}

void CCoreGlobalCtrlBase::UnregisterLogService(CLogService* pService)
{
    const std::lock_guard lock(m_registryLock);
    std::replace(m_logServices.begin(), m_logServices.end(), pService, static_cast<CLogService*>(nullptr));
}

CMsgCallBackBase* CCoreGlobalCtrlBase::GetMsgCallBackBase()
{
    if (m_pMsgCallBack) {
        return m_pMsgCallBack.get();
    }
    std::unique_ptr<CMsgCallBackBase> pNew(new (std::nothrow) CMsgCallBackBase);
    if (!pNew) {
        Fail(kErrResource, "CCoreGlobalCtrlBase::GetMsgCallBackBase, New CMsgCallBackBase Failed");
    } else if (!pNew->IsValid()) {
        Fail(kErrWrongState, "CCoreGlobalCtrlBase::GetMsgCallBackBase, CMsgCallBackBase Failed");
    } else {
        m_pMsgCallBack = std::move(pNew);
    }
    return m_pMsgCallBack.get();
}

BOOL CCoreGlobalCtrlBase::StartTimerThread()
{
    m_bStopTimer = false;
    return m_timerThread.Start([this] { TimerThread(); });
}

void CCoreGlobalCtrlBase::StopTimerThread()
{
    m_bStopTimer = true;
    m_timerThread.Join();
}

void CCoreGlobalCtrlBase::TimerThread()
{
    while (!m_bStopTimer) {
        ZRT_Sleep(kTimerTurnTime);
        if (PeriodEnds(m_u64BoostPeriodStart, GetIdleBoostReleaseTime())) {
            GetMemoryMgr()->ReleaseIdleBoostMem(kBlockTypeLarge);
            ZRT_ReleaseFreeHeap();
            LogDebug("CCoreGlobalCtrlBase::TimerThread, Free Heap Released");
        }
        if (PeriodEnds(m_u64PoolPeriodStart, GetIdlePoolReleaseTime())) {
            GetMemoryMgr()->ReleaseIdleMemPool();
        }
    }
    LogDebug("CCoreGlobalCtrlBase::TimerThread, Last Log Print");
}

}  // namespace Ostrel
