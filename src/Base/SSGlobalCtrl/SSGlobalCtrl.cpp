#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"

#include <algorithm>
#include <memory>

#include "Public/ComPublic.h"
#include "http/PellamInterface.h"
#include "runtime/File.h"
#include "runtime/Module.h"
#include "runtime/Strings.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "src/Module/Client/SSClientMgr.h"
#include "src/Module/DBAction/DeviceDataBase.h"
#include "src/Module/DBAction/Sqlite3Interface.h"
#include "src/Module/SSListen/SSListenMgr.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kVersion = 0x0205012D;
constexpr char kBuildDate[] = "2025_06_07";

constexpr DWORD kMinCloudTimeDiff = 5;
constexpr DWORD kMaxCloudTimeDiff = 60;
constexpr size_t kMaxDBKeyLen = sizeof(NET_QUARN_SS_INIT_PARAM::szDBKey) - 1;

constexpr DWORD kTimerStepMs = 10;
constexpr DWORD kStepsPerLogSwitchCheck = 100;

// The host cannot switch the log on before the start has succeeded, so the start also reports on standard output.
void Report(const std::string& line, DWORD dwLevel = kLogLevelError)
{
    PrintLine("%s", line.c_str());
    CoreBase_WriteLog(dwLevel, "%s", line.c_str());
}

// With its final '/'; empty when it cannot be told.
std::string LibraryFolder()
{
    char szFolder[kLibPathSize] = {};
    return COM_PUB_GetSDKPath(kBuildDate, szFolder, sizeof szFolder) ? szFolder : "";
}

void ApplyLogSwitchFile()
{
    LOG_SWITCH_INFO info = {};
    if (COM_PUB_CheckLogSwitchFile(kLogModuleStorage, &info)) {
        CoreBase_SetLogSwitch(TRUE, info.nLogLevel, info.szLogDirectory, info.bAutoDelete);
    } else {
        CoreBase_SetLogSwitch(FALSE, kLogLevelOff, nullptr, FALSE);
    }
}

// One of OpenSSL's two libraries, as the core, the path table and the HTTP library number it.
struct OpenSslLibrary {
    DWORD dwCoreType;
    int iTableSlot;
    DWORD dwHttpType;
    const char* pLogEmptyPath;
    const char* pLogHttpRefused;
};

constexpr OpenSslLibrary kCryptoLibrary = {
    BASE_DLL_LIBEAY, kLibTagCrypto, ENUM_NET_PELLAM_INIT_CFG_LIBEAY_PATH,
    "CSSGlobalCtrl::SetSDKInitCfg, NET_QUARN_SS_INIT_CFG_LIBEAY_PATH, Invalid lpInBuff",
    "CSSGlobalCtrl::SetSDKInitCfg, NET_PELLAM_SetSDKInitCfg, ENUM_NET_PELLAM_INIT_CFG_LIBEAY_PATH failed, path[%s]"};
constexpr OpenSslLibrary kSslLibrary = {
    BASE_DLL_SSLEASY, kLibTagSsl, ENUM_NET_PELLAM_INIT_CFG_SSLEAY_PATH,
    "CSSGlobalCtrl::SetSDKInitCfg, NET_QUARN_SS_INIT_CFG_SSLEAY_PATH, Invalid lpInBuff",
    "CSSGlobalCtrl::SetSDKInitCfg, NET_PELLAM_SetSDKInitCfg, ENUM_NET_PELLAM_INIT_CFG_SSLEAY_PATH failed, path[%s]"};

BOOL SetOpenSslPath(const OpenSslLibrary& library, const char* pPath)
{
    if (*pPath == '\0') {
        return Fail(kErrParameter, "%s", library.pLogEmptyPath);
    }
    const BOOL bSet = CoreBase_SetDllPath(library.dwCoreType, pPath);
    if (bSet) {
        COM_PUB_SetDllLoadPath(library.iTableSlot, pPath);
    }
    if (!NET_PELLAM_SetSDKInitCfg(library.dwHttpType, pPath)) {
        LogError(library.pLogHttpRefused, pPath);
    }
    return bSet;
}

}  // namespace

CSSGlobalCtrl* GetSSGlobalCtrl()
{
    static CNeverDestroyed<CSSGlobalCtrl> s_ctrl;
    return s_ctrl.Get();
}

BOOL CSSGlobalCtrl::Start(const NET_QUARN_SS_INIT_PARAM& param)
{
    if (!Lock()) {
        return Fail(kErrResource, "NET_QSS_Init_V11, Init Failed");
    }
    const CScopeExit unlock([this] { Unlock(); });
    if (!Init()) {
        LogError("NET_QSS_Init_V11, Init Failed");
        return FALSE;
    }

    CScopeExit undo([this, byModeBefore = GetDBMode()] {
        const DWORD dwReason = CoreBase_GetLastError();
        m_byDBMode = byModeBefore;
        Fini();
        CoreBase_SetLastError(dwReason);
    });
    if (!StartDatabase(param)) {
        return FALSE;
    }
    undo.Dismiss();
    return TRUE;
}

BOOL CSSGlobalCtrl::InitAllResource()
{
    CScopeExit undo([this] { ReleaseAllResource(); });
    if (!StartServices()) {
        return FALSE;
    }
    undo.Dismiss();
    m_calls.Open();
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

BOOL CSSGlobalCtrl::StartServices()
{
    InitLibPathTable();
    m_bCoreStarted = CoreBase_Init();
    if (!m_bCoreStarted) {
        LogError("CSSGlobalCtrl::InitAllResource, CoreBase_Init Failed");
        return FALSE;
    }
    m_bHttpStarted = NET_PELLAM_Init();
    if (!m_bHttpStarted) {
        LogError("CSSGlobalCtrl::InitAllResource, NET_PELLAM_Init Failed");
        return FALSE;
    }
    CoreBase_SetLogHeader(GetVersionText().c_str());
    CoreBase_SetLogFilePrefix("QSS");

    if (!CreateSSListenServer()) {
        LogError("CSSGlobalCtrl::InitAllResource, CreateSSListenServer Failed");
        return FALSE;
    }
    if (!CreateSSClientMgr()) {
        LogError("CSSGlobalCtrl::InitAllResource, CreateSSClientMgr Failed");
        return FALSE;
    }
    m_bStopTimer = false;
    if (!m_timerThread.Start([this] { TimerThread(); })) {
        LogError("CSSGlobalCtrl::InitAllResource, ZRT_Thread_Create TimerThread Failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CSSGlobalCtrl::CreateSSListenServer()
{
    return m_listenMgr.GetManager("CSSGlobalCtrl::CreateSSListenServer, new CSSListenMgr Failed") != nullptr;
}

BOOL CSSGlobalCtrl::CreateSSClientMgr()
{
    return m_clientMgr.GetManager("CSSGlobalCtrl::CreateSSClientMgr, new CSSClientMgr Failed") != nullptr;
}

void CSSGlobalCtrl::ReleaseAllResource()
{
    m_bStopTimer = true;
    m_timerThread.Join();

    // Emptying the table first spares the wait for calls that are only queueing for a busy client.
    m_clientMgr.ShutDown();
    m_calls.CloseAndDrain();
    m_clientMgr.Release();
    m_listenMgr.Release();
    m_database.Release();
    m_sqlite.Release();

    if (std::exchange(m_bHttpStarted, false)) {
        NET_PELLAM_Fini();
    }
    if (std::exchange(m_bCoreStarted, false)) {
        CoreBase_Fini();
    }

    m_byDBMode = NET_QUARN_SS_DB_SQLITE;
    {
        const std::lock_guard lock(m_settingsMutex);
        m_settings = {};
    }
    ClearLibPathTable();
}

DWORD CSSGlobalCtrl::GetVersion()
{
    return kVersion;
}

std::string CSSGlobalCtrl::GetVersionText()
{
    const DWORD dwVersion = GetVersion();
    return Format("version:QEVORNSS version is %d.%d.%d.%d, %s.", dwVersion >> 24, dwVersion >> 16 & 0xFF,
                  dwVersion >> 8 & 0xFF, dwVersion & 0xFF, kBuildDate);
}

void CSSGlobalCtrl::TimerThread()
{
    LogDebug("CSSGlobalCtrl::TimerThread");
    for (DWORD dwStep = 1; !m_bStopTimer; ++dwStep) {
        if (dwStep % kStepsPerLogSwitchCheck == 0) {
            ApplyLogSwitchFile();
        }
        ZRT_Sleep(kTimerStepMs);
    }
}

CSqlite3Interface* CSSGlobalCtrl::GetSqlite3Interface() const
{
    PrintLine("CSSGlobalCtrl::GetSqlite3Interface");
    CSqlite3Interface* pSqlite = m_sqlite.Peek();
    if (!pSqlite) {
        CoreBase_Assert();
    }
    return pSqlite;
}

CDeviceDataBase* CSSGlobalCtrl::GetDeviceDataBase() const
{
    CDeviceDataBase* pDatabase = m_database.Peek();
    if (!pDatabase) {
        CoreBase_Assert();
    }
    return pDatabase;
}

BOOL CSSGlobalCtrl::StartDatabase(const NET_QUARN_SS_INIT_PARAM& param)
{
    if (!SetInitDBMode(param)) {
        return Fail(kErrResource, "NET_QSS_Init_V11, SetInitDBMode Failed");
    }
    if (param.byDBMode == NET_QUARN_SS_DB_SQLITE && !OpenDB(FieldText(param.szDBKey))) {
        LogError("NET_QSS_Init_V11, OpenDB Failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CSSGlobalCtrl::SetInitDBMode(const NET_QUARN_SS_INIT_PARAM& param)
{
    m_byDBMode = param.byDBMode;
    if (param.byDBMode == NET_QUARN_SS_DB_NONE) {
        return TRUE;
    }
    if (!CreateSqlite3Interface()) {
        LogError("CSSGlobalCtrl::SetInitDBMode, CreateSqlite3Interface Failed");
        return FALSE;
    }
    if (!CreateDeviceDataBase()) {
        LogError("CSSGlobalCtrl::SetInitDBMode, CreateDeviceDataBase Failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CSSGlobalCtrl::CreateSqlite3Interface()
{
    constexpr char kNoMemory[] = "CSSGlobalCtrl::CreateSqlite3Interface, new CSqlite3Interface Failed";
    PrintLine("CSSGlobalCtrl::CreateSqlite3Interface");
    CSqlite3Interface* pSqlite = m_sqlite.Get(kNoMemory, [] { return std::make_unique<CSqlite3Interface>(); });
    if (!pSqlite) {
        PrintLine("%s", kNoMemory);
        return FALSE;
    }

    // A SQLite that encrypts depends on the crypto library, which the host may have put where the system would not
    // look.
    if (!CoreBase_LoadDSo(BASE_DLL_LIBEAY)) {
        Report(Format("CSSGlobalCtrl::CreateSqlite3Interface, Load BASE_DLL_LIBEAY Failed, syserror[%d]",
                      CoreBase_GetSysLastError()));
        return FALSE;
    }

    char szPath[kLibPathSize] = {};
    COM_PUB_GetDllLoadPath(kLibTagSqlite, szPath);
    if (pSqlite->LoadAPI(szPath)) {
        Report("CSSGlobalCtrl::CreateSqlite3Interface, Load sqlite3.dll/libsqlite3.so SUCC", kLogLevelDebug);
        return TRUE;
    }
    Report(Format("CSSGlobalCtrl::CreateSqlite3Interface, 1 Load szSqlite3Path[%s] Failed", szPath));

    const std::string folder = LibraryFolder();
    if (folder.empty()) {
        Report("CSSGlobalCtrl::CreateSqlite3Interface, COM_PUB_GetSDKPath Failed");
        return FALSE;
    }
    const std::string beside = folder + ZRT_DEFAULT_SQLITE_LIBRARY;
    if (!pSqlite->LoadAPI(beside.c_str())) {
        Report(Format("CSSGlobalCtrl::CreateSqlite3Interface, 2 Load szSqlite3Path[%s] Failed", beside.c_str()));
        return FALSE;
    }
    Report(Format("CSSGlobalCtrl::CreateSqlite3Interface, Load szSqlite3Path[%s] SUCC", beside.c_str()),
           kLogLevelDebug);
    return TRUE;
}

BOOL CSSGlobalCtrl::CreateDeviceDataBase()
{
    return m_database.Get("CSSGlobalCtrl::CreateDeviceDataBase, new CDeviceDataBase Failed",
                          [] { return std::make_unique<CDeviceDataBase>(); }) != nullptr;
}

std::string CSSGlobalCtrl::PrepareDatabaseFolder()
{
    const std::lock_guard lock(m_settingsMutex);
    if (m_settings.szSDKPath[0] == '\0') {
        CopyText(m_settings.szSDKPath, LibraryFolder());
    }
    if (m_settings.szSDKPath[0] == '\0') {
        LogError("CSSGlobalCtrl::OpenDB, COM_PUB_GetSDKPath Failed, Use ./");
        return "./";
    }
    ZRT_MakeDir(m_settings.szSDKPath);
    return m_settings.szSDKPath;
}

BOOL CSSGlobalCtrl::OpenDB(std::string_view key)
{
    if (key.size() > kMaxDBKeyLen) {
        return Fail(kErrParameter, "CSSGlobalCtrl::OpenDB, Invalid DBKey, dwDBKeyLen[%d]",
                    static_cast<int>(key.size()));
    }
    const std::string path = PrepareDatabaseFolder() + "PictrueStorageServer.db";
    CDeviceDataBase* pDatabase = GetDeviceDataBase();
    if (!pDatabase) {
        return Fail(kErrResource, "CSSGlobalCtrl::OpenDB, DEVICE_DATABASE Failed");
    }
    LogDebug("CSSGlobalCtrl::OpenDB, path[%s]", path.c_str());

    CoreBase_SetLastError(kErrNone);
    if (pDatabase->OpenDB(ZRT_AnsiToUtf8(path.c_str()), key)) {
        return TRUE;
    }
    if (key.empty()) {
        Report(Format("CSSGlobalCtrl::OpenDB, OpenDB 1 Failed, szDbFilePath[%s]", path.c_str()));
        return Fail(kErrParameter);
    }
    Report(Format("CSSGlobalCtrl::OpenDB, OpenDB 2 Failed, szDbFilePath[%s]", path.c_str()));
    return CoreBase_GetLastError() == kErrNone ? Fail(kErrParameter) : FALSE;
}

BOOL CSSGlobalCtrl::SetSDKPath(const char* pPath)
{
    if (!pPath) {
        return Fail(kErrParameter, "CSSGlobalCtrl::SetSDKPath, Invalid pPath[0x%X]", LogPtr(pPath));
    }
    std::string path = pPath;
    if (path.empty() || path.size() > ZRT_MAX_PATH) {
        return Fail(kErrParameter, "CSSGlobalCtrl::SetSDKPath, Invalid nLen[%d]", static_cast<int>(path.size()));
    }
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.back() != '/') {
        path += '/';
    }
    if (path.size() > ZRT_MAX_PATH) {
        return Fail(kErrParameter, "CSSGlobalCtrl::SetSDKPath, Path Len is ZRT_MAX_PATH, without / or \\");
    }
    const std::lock_guard lock(m_settingsMutex);
    CopyText(m_settings.szSDKPath, path);
    return TRUE;
}

BOOL CSSGlobalCtrl::SetCloudTimeDiff(DWORD dwTimeDiff)
{
    if (dwTimeDiff < kMinCloudTimeDiff || dwTimeDiff > kMaxCloudTimeDiff) {
        return Fail(kErrParameter, "CSSGlobalCtrl::SetCloudTimeDiff, Invalid dwTimeDiff[%d]", dwTimeDiff);
    }
    const std::lock_guard lock(m_settingsMutex);
    m_settings.dwCloudTimeDiff = dwTimeDiff;
    return TRUE;
}

BOOL CSSGlobalCtrl::SetPublicIpPort(NET_QUARN_HOST_ADDR* pAddr)
{
    if (!pAddr || pAddr->szIP[0] == '\0' || pAddr->wPort == 0) {
        return Fail(kErrParameter, "CSSGlobalCtrl::SetPublicIpPort, Invalid Param, pAddr[0x%X]", LogPtr(pAddr));
    }
    char szResolved[sizeof pAddr->szIP] = {};
    CoreBase_DomainParse(std::string(FieldText(pAddr->szIP)).c_str(), szResolved, sizeof szResolved);
    if (szResolved[0] != '\0') {
        CopyText(pAddr->szIP, FieldText(szResolved));
    }
    const std::lock_guard lock(m_settingsMutex);
    m_settings.struPublicAddress = *pAddr;
    return TRUE;
}

NET_QUARN_HOST_ADDR CSSGlobalCtrl::GetPublicIpPort() const
{
    const std::lock_guard lock(m_settingsMutex);
    return m_settings.struPublicAddress;
}

void CSSGlobalCtrl::SetTokenBound(size_t bound)
{
    const std::lock_guard lock(m_settingsMutex);
    m_settings.tokenBound = bound;
}

size_t CSSGlobalCtrl::GetTokenBound() const
{
    const std::lock_guard lock(m_settingsMutex);
    return m_settings.tokenBound;
}

BOOL CSSGlobalCtrl::SetSDKInitCfg(DWORD enumType, const char* pPath)
{
    switch (enumType) {
    case NET_QUARN_SS_INIT_CFG_LIBEAY_PATH:
        return SetOpenSslPath(kCryptoLibrary, pPath);
    case NET_QUARN_SS_INIT_CFG_SSLEAY_PATH:
        return SetOpenSslPath(kSslLibrary, pPath);
    case NET_QUARN_SS_INIT_CFG_SQLITE3_PATH:
        if (*pPath == '\0') {
            return Fail(kErrParameter,
                        "CSSGlobalCtrl::SetSDKInitCfg, NET_QUARN_SS_INIT_CFG_SQLITE3_PATH, Invalid lpInBuff");
        }
        return COM_PUB_SetDllLoadPath(kLibTagSqlite, pPath);
    default:
        return Fail(kErrParameter, "CSSGlobalCtrl::SetSDKInitCfg, Invalid enumType[%d]", enumType);
    }
}

}  // namespace NETQuarn
