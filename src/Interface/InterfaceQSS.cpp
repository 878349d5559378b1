// The storage service's exported listener functions.
#include <cstddef>
#include <string>

#include "quarn/qss.h"
#include "src/Base/Utils/Text.h"
#include "src/Interface/QSSExport.h"
#include "src/Module/SSListen/SSListenMgr.h"

using namespace NETQuarn;
using namespace Ostrel;

static_assert(sizeof(NET_QUARN_HOST_ADDR) == 132 && offsetof(NET_QUARN_HOST_ADDR, wPort) == 128);

static_assert(sizeof(NET_QUARN_SS_LISTEN_PARAM) == 1392);
static_assert(offsetof(NET_QUARN_SS_LISTEN_PARAM, szKMSPassword) == 644);
static_assert(offsetof(NET_QUARN_SS_LISTEN_PARAM, fnSStorageCb) == 1160);
static_assert(offsetof(NET_QUARN_SS_LISTEN_PARAM, szAccessKey) == 1176);
static_assert(offsetof(NET_QUARN_SS_LISTEN_PARAM, pUserData) == 1304);
static_assert(offsetof(NET_QUARN_SS_LISTEN_PARAM, fnSSRWCb) == 1320);
static_assert(offsetof(NET_QUARN_SS_LISTEN_PARAM, byNonSafeProtocol) == 1336);

static_assert(sizeof(NET_QUARN_SS_HTTPS_PARAM) == 888 && offsetof(NET_QUARN_SS_HTTPS_PARAM, dwSSLVersion) == 524);
static_assert(sizeof(NET_QUARN_SS_UPLOAD_URL) == 4176 && offsetof(NET_QUARN_SS_UPLOAD_URL, pUris) == 4104);
static_assert(sizeof(NET_QUARN_SS_KMS_USER) == 80);
static_assert(sizeof(NET_QUARN_SS_STORAGE_URI) == 4356 && offsetof(NET_QUARN_SS_STORAGE_URI, szUri) == 260);

static_assert(sizeof(NET_QUARN_SS_RW_PARAM) == 104);
static_assert(offsetof(NET_QUARN_SS_RW_PARAM, byOperation) == 40);
static_assert(offsetof(NET_QUARN_SS_RW_PARAM, pRetIndex) == 48);

static_assert(sizeof(NET_QUARN_SS_STORAGE_INFO) == 560);
static_assert(offsetof(NET_QUARN_SS_STORAGE_INFO, unionInfo.struCloud.byPoolIDLen) == 32);
static_assert(offsetof(NET_QUARN_SS_STORAGE_INFO, unionInfo.struRefusal.dwErrorCode) == 36);
static_assert(offsetof(NET_QUARN_SS_STORAGE_INFO, unionInfo.struCentral.pSerialID) == 32);
static_assert(offsetof(NET_QUARN_SS_STORAGE_INFO, unionInfo.struCentral.byPoolIDLen) == 64);
static_assert(offsetof(NET_QUARN_SS_STORAGE_INFO, unionInfo.struCentral.dwRecordType) == 72);
static_assert(offsetof(NET_QUARN_SS_STORAGE_INFO, unionInfo.struCentral.dwHeadSize) == 80);

namespace {

constexpr DWORD kMaxSSLVersion = 5;

CSSListenMgr& ListenMgr()
{
    return *GetSSGlobalCtrl()->GetListenMgr();
}

bool IsValid(const NET_QUARN_SS_HTTPS_PARAM& param)
{
    return param.byHttps <= 1 && param.byVerifyMode == 0 && param.byCertificateFileType <= 1 &&
           param.byPrivateKeyFileType <= 1 && param.dwSSLVersion <= kMaxSSLVersion;
}

bool IsValid(const NET_QUARN_SS_LISTEN_PARAM& param)
{
    const bool bLacksSecretKey = param.szAccessKey[0] != '\0' && param.szSecretKey[0] == '\0';
    const bool bLacksPassword = param.szKMSUserName[0] != '\0' && param.szKMSPassword[0] == '\0';
    return !bLacksSecretKey && !bLacksPassword && param.byNonSafeProtocol <= 1;
}

}  // namespace

BOOL NET_QSS_SetListenHttpsParam(const NET_QUARN_SS_HTTPS_PARAM* pSSHttpsParam)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        if (!pSSHttpsParam) {
            return Fail(kErrParameter, "NET_QSS_SetListenHttpsParam, Invalid Param, pSSHttpsParam == NULL");
        }
        const NET_QUARN_SS_HTTPS_PARAM& param = *pSSHttpsParam;
        if (!IsValid(param)) {
            return Fail(
                kErrParameter,
                "NET_QSS_SetListenHttpsParam, Invalid Param, byHttps[%d], byVerifyMode[%d], byCertificateFileType[%d], byPrivateKeyFileType[%d], dwSSLVersion[%d]",
                param.byHttps, param.byVerifyMode, param.byCertificateFileType, param.byPrivateKeyFileType,
                param.dwSSLVersion);
        }
        if (!ListenMgr().SetHttpsParam(&param)) {
            LogError("NET_QSS_SetListenHttpsParam, SetHttpsParam Failed");
            return FALSE;
        }
        return Succeed();
    });
}

LONG NET_QSS_StartListen(const NET_QUARN_SS_LISTEN_PARAM* pSSListenParam)
{
    return ExportIfRunning(__func__, SDK_INVALID_ID, [&] {
        if (!pSSListenParam || !IsValid(*pSSListenParam)) {
            return FailHandle(kErrParameter, "NET_QSS_StartListen, Invalid Param, pSSListenParam[0x%X]",
                              LogPtr(pSSListenParam));
        }
        if (GetSSGlobalCtrl()->GetDBMode() == NET_QUARN_SS_DB_NONE && pSSListenParam->fnSStorageCb) {
            return FailHandle(kErrParameter,
                              "NET_QSS_StartListen, Invalid Param, GetDBMode == 1 && NULL != fnSStorageCb");
        }
        const std::string ip(FieldText(pSSListenParam->struAddress.szIP));
        const int iHandle = ListenMgr().Create(pSSListenParam);
        if (iHandle == SDK_INVALID_ID) {
            LogError("NET_QSS_StartListen, Create Failed");
        } else {
            Succeed();
        }
        LogDebug("NET_QSS_StartListen, Addr[%s:%d], iHandle[%d]", ip.c_str(), pSSListenParam->struAddress.wPort,
                 iHandle);
        return iHandle;
    });
}

BOOL NET_QSS_StopListen(LONG iListenHandle)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        LogDebug("NET_QSS_StopListen, iListenHandle[%d]", iListenHandle);
        if (!ListenMgr().Destroy(iListenHandle)) {
            LogError("NET_QSS_StopListen, Destroy Failed, iListenHandle[%d]", iListenHandle);
            return FALSE;
        }
        return Succeed();
    });
}

BOOL NET_QSS_GenerateStorageUri(NET_QUARN_SS_STORAGE_URI* pSSStorageUri)
{
    return ExportIfRunning(__func__, FALSE, [&] { return CSSListenMgr::GenerateStorageUri(pSSStorageUri); });
}
