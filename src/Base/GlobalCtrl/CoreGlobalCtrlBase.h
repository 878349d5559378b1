#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "quarn/types.h"
#include "runtime/Clock.h"
#include "runtime/JoiningThread.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/GlobalCtrl/CoreSettings.h"
#include "src/Base/GlobalCtrl/CtrlCoreBase.h"
#include "src/Base/GlobalCtrl/LazyObject.h"
#include "src/Base/GlobalCtrl/LibraryTypes.h"
#include "src/Base/GlobalCtrl/LocalAddresses.h"
#include "src/Base/Utils/NeverDestroyed.h"

namespace Ostrel {

class CKRUDPLinkMgr;
class CLogService;
class CMqttListenMgr;
class CMqttServerMgr;
class CMsgCallBackBase;
class COpenSSLAPI;
class CRSAKey;
class CSecureLinkListenMgr;
class CSecureServerLinkMgr;
class CServerLinkMgr;
class CSSLTrans;
class CZlibAPI;
struct PEER_KEY;

// The process-wide core: its start and release, settings, global memory pools and lazily created objects. Any thread
// may call any operation, and none but Init, Fini and Lock waits for a start or release that is under way.
class CCoreGlobalCtrlBase : public CCtrlCoreBase {
public:
    CCoreGlobalCtrlBase();
    ~CCoreGlobalCtrlBase() override;

    BOOL InitAllResource() override;
    void ReleaseAllResource() override;
    DWORD GetVersion() override { return 0; }

    // The last error is per thread while the core runs, and one value for all threads while it does not.
    void SetLastError(DWORD dwError);
    DWORD GetLastError() const;

    // Re-entrant locks around OpenSSL's shared state and the zlib loader. Taking one fails unless the core runs;
    // unlock only after a success.
    BOOL SSLLock();
    BOOL SSLUnlock();
    bool CanLockSSL() const { return m_bLocksCreated; }  // false while SSLLock would fail for want of the core
    BOOL ZlibLock();
    BOOL ZlibUnlock();

    // Null unless the core runs.
    CLogService* GetLogService() const { return m_pLogService; }

    // Creates the object. For the start only, as it takes no lock.
    CMsgCallBackBase* GetMsgCallBackBase();

    // The entry of the registry, 0 to 15; -1 when it is full or has the service already.
    int RegisterLogService(CLogService* pService);
    void UnregisterLogService(CLogService* pService);

    // The tags whose debug lines are written; at most 32. Changing them fails unless the core runs.
    BOOL AddLogTag(DWORD dwTag);
    BOOL ClearLogTag();
    BOOL IsLogTagOn(DWORD dwTag) const;

    // Created on first use and valid until the last Fini; null on failure, and during that Fini if not there already.
    // Defined in LazyObjects.cpp.
    CServerLinkMgr* GetServerLinkMgr();
    CSecureLinkListenMgr* GetSecureLinkServerMgr();
    CSecureServerLinkMgr* GetSecureLinkMgr();
    CMqttListenMgr* GetMqttListenMgr();
    CMqttServerMgr* GetMqttServerMgr();
    CKRUDPLinkMgr* GetKRUDPLinkMgr();
    CSSLTrans* GetSSLTransAPI();
    COpenSSLAPI* GetLoadedOpenSSLAPI();
    CRSAKey* GetRSAEncrypt();
    CZlibAPI* GetZlibAPI();

    // A manager if there is one, for the calls that take a handle.
    CServerLinkMgr* PeekServerLinkMgr() const { return m_serverLinkMgr.Peek(); }
    CMqttListenMgr* PeekMqttListenMgr() const { return m_mqttListenMgr.Peek(); }
    CMqttServerMgr* PeekMqttServerMgr() const { return m_mqttServerMgr.Peek(); }

    // The global memory pools. An index is -1, the heap, unless the core runs.
    int GetObjPrivatePoolIndex() const { return m_poolIndexes[kObjPrivatePool]; }
    int GetSignalPoolIndex() const { return m_poolIndexes[kSignalPool]; }
    int GetThreadCtrlPoolIndex() const { return m_poolIndexes[kThreadCtrlPool]; }
    int GetXmlPoolIndex() const { return m_poolIndexes[kXmlPool]; }
    int GetLinkPoolIndex() const { return m_poolIndexes[kLinkPool]; }

    // What an object from each pool may measure; its class asserts that it does.
    static constexpr DWORD kSignalChunkSize = 32;
    static constexpr DWORD kThreadCtrlChunkSize = 128;
    static constexpr DWORD kXmlChunkSize = 512;
    static constexpr DWORD kLinkChunkSize = 4096;

    CORE_SETTINGS& Settings() { return m_settings; }
    BOOL IsAsyncIO() const { return m_settings.bAsyncIO.Get(); }
    DWORD GetRecvTimeout() const { return m_settings.dwRecvTimeout.Get(); }
    BOOL IsUseLocalIP() const { return m_settings.bUseLocalIP.Get(); }
    BOOL IsPortMultiplex() const { return m_settings.bPortMultiplex.Get(); }
    BOOL IsTcpPortRange() const { return m_settings.bTcpPortRange.Get(); }
    BOOL IsUdpPortRange() const { return m_settings.bUdpPortRange.Get(); }
    BOOL IsShortTimerAllowed() const { return m_settings.bShortTimerAllowed.Get(); }
    DWORD GetIdleBoostReleaseTime() const { return m_settings.dwIdleBoostReleaseTime.Get(); }
    DWORD GetIdlePoolReleaseTime() const { return m_settings.dwIdlePoolReleaseTime.Get(); }
    int GetConnectTimeout(DWORD* pTimeout, DWORD* pTryTimes = nullptr) const;  // returns 0
    BOOL GetNagleMode(DWORD* pMode) const;
    BOOL GetAsyncIOCfg(ASYNC_IO_CFG* pCfg) const;
    BOOL GetProxyByID(int iHandle, PROXY_INFO* pProxy) const;
    BOOL SetProxyByID(int iHandle, const PROXY_INFO& proxy);
    BOOL GetSDKLocalCfg(DWORD dwType, void* pOut) const;  // the kLocalCfg types
    const char* GetSSLCipherList() const;

    // The paths, of up to 260 characters, of the BASE_DLL libraries. LoadDSo gives the module's handle, or null.
    BOOL SetDllPath(DWORD dwDll, const char* pPath);
    void* LoadDSo(DWORD dwDll);

    // See CLocalAddresses.
    int RefreshLocalIP() { return m_localAddresses.RefreshLocalIP(); }
    int GetLocalIPv4(DWORD* pAddress) { return m_localAddresses.GetLocalIPv4(pAddress); }
    int GetLocalIPv4Str(char* pText) { return m_localAddresses.GetLocalIPv4Str(pText); }
    int GetLocalIPv6(BYTE* pAddress) { return m_localAddresses.GetLocalIPv6(pAddress); }
    BOOL GetLocalMac(BYTE* pMac, const BYTE* pIPv6, DWORD dwIPv4, BOOL bIPv6);

    // The local ports of client links: see CPortPool and CPortMultiplexList. A dwType of 0 means TCP, any other UDP. A
    // pool follows its range in the settings. Defined in LazyObjects.cpp.
    WORD GetTcpPort(WORD iAf);
    WORD GetUdpPort(WORD iAf);
    void ReleaseTcpPort(WORD wPort);
    void ReleaseUdpPort(WORD wPort);
    void ReleasePort(DWORD dwType, WORD wPort);
    BOOL InsertPortList(DWORD dwType, const PEER_KEY& key, WORD wPort);
    BOOL AddPortListAddr(DWORD dwType, const PEER_KEY& key, WORD* pwPort);
    BOOL DeletePortList(DWORD dwType, WORD wPort, const PEER_KEY& key, BOOL* pbNodeFreed);
    WORD GetPortMultiTotalNum(DWORD dwType);

private:
    enum GlobalPool { kObjPrivatePool, kSignalPool, kThreadCtrlPool, kXmlPool, kLinkPool, kGlobalPoolCount };
    static constexpr size_t kMaxLogServices = 16;
    static constexpr size_t kMaxLogTags = 32;
    static constexpr size_t kDllPathSize = 261;

    BOOL StartServices();
    BOOL CreateLocks();
    BOOL CreateGlobalMemoryPool();
    BOOL CreateLogService();
    BOOL StartAsyncIO();
    BOOL CreatePortMultiList();
    BOOL StartTimerThread();

    void StopTimerThread();
    void ReleaseManagers();
    void StopAsyncIO();
    void DestroyLogService();
    void DestroyPortMultiList();
    void ReleaseGlobalMemoryPool();
    void SetDefaults();
    void RemoveLogTags();

    void TimerThread();

    // The locks outlive every start and release, so that a thread which is late for one still finds them sound.
    // The SSL library's lock, which every upload's token takes, has a line to itself: what its threads read here would
    // otherwise miss the cache each time another takes it.
    std::atomic<bool> m_bLocksCreated{false};
    alignas(64) CRuntimeMutex m_sslLock;
    alignas(64) CRuntimeMutex m_zlibLock;
    CRuntimeMutex m_registryLock;
    CRuntimeMutex m_tagLock;
    CRuntimeMutex m_settingsLock;  // m_szDllPaths, and changes to an entry of the proxy table

    // Names the current run of the core, whose threads' errors count; 0 while it does not run.
    std::atomic<DWORD> m_dwErrorEpoch{0};
    DWORD m_dwStartCount = 0;
    std::atomic<DWORD> m_dwSharedError{0};

    CLazyObject<CServerLinkMgr> m_serverLinkMgr{*this};
    CLazyObject<CSecureLinkListenMgr> m_secureListenMgr{*this};
    CLazyObject<CSecureServerLinkMgr> m_secureLinkMgr{*this};
    CLazyObject<CMqttListenMgr> m_mqttListenMgr{*this};
    CLazyObject<CMqttServerMgr> m_mqttServerMgr{*this};
    CLazyObject<CKRUDPLinkMgr> m_krudpLinkMgr{*this};
    CLazyObject<CSSLTrans> m_sslTrans{*this};
    CLazyObject<CRSAKey> m_rsaKey{*this};
    CLazyObject<CZlibAPI> m_zlibAPI{*this};

    std::unique_ptr<CMsgCallBackBase> m_pMsgCallBack;
    std::atomic<CLogService*> m_pLogService{nullptr};
    std::array<CLogService*, kMaxLogServices> m_logServices{};  // m_registryLock

    // Filled from the front, under m_tagLock; read without it.
    std::array<std::atomic<DWORD>, kMaxLogTags> m_logTags{};

    CJoiningThread m_timerThread;
    std::atomic<bool> m_bStopTimer{false};

    // Where the idle releases' periods began, on the run-time's tick, which goes on while the core is stopped: a host
    // that restarts the core more often than a period still has its memory returned. Written by the timer thread only;
    // one run's thread has ended before the next one's starts.
    uint64_t m_u64BoostPeriodStart = ZRT_GetTimeTick64();
    uint64_t m_u64PoolPeriodStart = m_u64BoostPeriodStart;

    std::array<std::atomic<int>, kGlobalPoolCount> m_poolIndexes;

    CORE_SETTINGS m_settings;
    char m_szDllPaths[kBaseDllCount][kDllPathSize] = {};
    CLocalAddresses m_localAddresses;
};

// The one instance. Safe to call from the constructors and destructors of static objects. Inline, as nearly every call
// of the library asks for it, some many times over.
inline CCoreGlobalCtrlBase* GetCoreGlobalCtrl()
{
    static CNeverDestroyed<CCoreGlobalCtrlBase> s_ctrl;
    return s_ctrl.Get();
}

}  // namespace Ostrel
