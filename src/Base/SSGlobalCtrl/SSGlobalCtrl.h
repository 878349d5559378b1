#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "quarn/qss.h"
#include "runtime/Base.h"
#include "runtime/JoiningThread.h"
#include "src/Base/GlobalCtrl/CtrlCoreBase.h"
#include "src/Base/GlobalCtrl/LazyObject.h"
#include "src/Base/Utils/Gate.h"

namespace NETQuarn {

class CDeviceDataBase;
class CSqlite3Interface;
class CSSClientMgr;
class CSSListenMgr;

// The storage service's one controller: it owns the listeners, the clients, the URI database and the service-wide
// settings, and keeps the core and the HTTP library running for them. Any thread may call it.
class CSSGlobalCtrl : public Ostrel::CCtrlCoreBase {
public:
    // Init, then the database mode. A failure leaves the count, and the mode of a running service, as they were.
    BOOL Start(const NET_QUARN_SS_INIT_PARAM& param);

    BOOL InitAllResource() override;
    void ReleaseAllResource() override;
    DWORD GetVersion() override;
    std::string GetVersionText();

    // An exported call stays inside this gate for as long as it uses what the last Fini releases.
    Ostrel::CGate& Calls() { return m_calls; }

    // These three stay reachable until the last request has been answered. The last two assert when they give null,
    // and GetSqlite3Interface prints a line: keep its result.
    CSSListenMgr* GetListenMgr() const { return m_listenMgr.Peek(); }
    CSqlite3Interface* GetSqlite3Interface() const;
    CDeviceDataBase* GetDeviceDataBase() const;

    CSSClientMgr* GetClientMgr() const { return m_clientMgr.Peek(); }
    BYTE GetDBMode() const { return m_byDBMode; }

    // Settings hold until the last Fini. A bad value fails with 17.
    BOOL SetSDKPath(const char* pPath);
    BOOL SetCloudTimeDiff(DWORD dwTimeDiff);
    BOOL SetPublicIpPort(NET_QUARN_HOST_ADDR* pAddr);
    BOOL SetSDKInitCfg(DWORD enumType, const char* pPath);  // the paths of the three libraries

    // Zeroed while none is set.
    NET_QUARN_HOST_ADDR GetPublicIpPort() const;

    // The most unexpired tokens that one listener keeps: about 145 logins a second for as long as a token lasts, some
    // 50 MB. A listener takes the bound that holds when it starts. No exported call changes it.
    static constexpr size_t kDefaultTokenBound = 262144;
    void SetTokenBound(size_t bound);
    size_t GetTokenBound() const;

    // The first of dwCount numbers that follow each other and that no other call in the process gives, until the
    // counter wraps after 2^32.
    DWORD ReserveSequences(DWORD dwCount) { return m_dwSequence.fetch_add(dwCount) + 1; }
    DWORD GetSequence() { return ReserveSequences(1); }

private:
    static constexpr DWORD kDefaultCloudTimeDiff = 15;

    struct Settings {
        char szSDKPath[ZRT_MAX_PATH + 1] = {};  // ends in '/'
        DWORD dwCloudTimeDiff = kDefaultCloudTimeDiff;
        NET_QUARN_HOST_ADDR struPublicAddress = {};
        size_t tokenBound = kDefaultTokenBound;
    };

    BOOL StartServices();
    BOOL CreateSSListenServer();
    BOOL CreateSSClientMgr();
    void TimerThread();

    BOOL StartDatabase(const NET_QUARN_SS_INIT_PARAM& param);
    BOOL SetInitDBMode(const NET_QUARN_SS_INIT_PARAM& param);
    BOOL CreateSqlite3Interface();
    BOOL CreateDeviceDataBase();
    BOOL OpenDB(std::string_view key);
    std::string PrepareDatabaseFolder();

    // Guarded by the controller's lock.
    bool m_bCoreStarted = false;
    bool m_bHttpStarted = false;
    CJoiningThread m_timerThread;

    Ostrel::CGate m_calls;
    Ostrel::CLazyObject<CSSListenMgr> m_listenMgr{*this};
    Ostrel::CLazyObject<CSSClientMgr> m_clientMgr{*this};
    Ostrel::CLazyObject<CSqlite3Interface> m_sqlite{*this};
    Ostrel::CLazyObject<CDeviceDataBase> m_database{*this};

    std::atomic<bool> m_bStopTimer{false};
    std::atomic<BYTE> m_byDBMode{NET_QUARN_SS_DB_SQLITE};
    std::atomic<DWORD> m_dwSequence{0};  // not reset by Fini: threads keep blocks of it from one run to the next

    mutable std::mutex m_settingsMutex;
    Settings m_settings;  // guarded by m_settingsMutex
};

CSSGlobalCtrl* GetSSGlobalCtrl();

}  // namespace NETQuarn
