#include <cstddef>

#include "quarn/qips.h"
#include "src/Base/InfoPublishGlobalCtrl/InfoPublishGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "src/Module/InfoPublish/InfoPublishMgr.h"

using namespace NETQuarn;
using namespace Ostrel;

static_assert(sizeof(NET_QUARN_INFO_PUBLISH_PARAM) == 184);
static_assert(offsetof(NET_QUARN_INFO_PUBLISH_PARAM, fnCB) == 136);
static_assert(offsetof(NET_QUARN_INFO_PUBLISH_PARAM, byUpgradeMode) == 152);
static_assert(sizeof(NET_QUARN_PUBLISH_PACKAGE_REQ) == 64);
static_assert(offsetof(NET_QUARN_PUBLISH_PACKAGE_REQ, dwParam4) == 44);
static_assert(sizeof(NET_QUARN_PUBLISH_FILE_LIST) == 48);
static_assert(offsetof(NET_QUARN_PUBLISH_FILE_LIST, pStruSingleFile) == 8);
static_assert(sizeof(NET_QUARN_PUBLISH_SINGLE_FILE) == 304);
static_assert(offsetof(NET_QUARN_PUBLISH_SINGLE_FILE, pFileData) == 32);
static_assert(sizeof(NET_QUARN_SCREEN_SHOT) == 48);
static_assert(sizeof(NET_QUARN_UPGRADE_INFO) == 296);
static_assert(offsetof(NET_QUARN_UPGRADE_INFO, dwFileSize) == 260);

namespace {

// Keeps the service from being released during a call. False, with error 3, when it is not running.
class CServiceCall {
public:
    explicit operator bool() const { return m_pass ? GetInfoPublishGlobalCtrl()->IsInit() : Fail(kErrNotInitialised); }
    CInfoPublishMgr* operator->() const { return CInfoPublishMgr::GetInstanceMgr(); }

private:
    CGatePass m_pass{GetInfoPublishGlobalCtrl()->Calls()};
};

BOOL Succeed()
{
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

}  // namespace

BOOL NET_QIPS_Init()
{
    if (!GetInfoPublishGlobalCtrl()->Init()) {
        LogError("NET_QIPS_Init, Init Failed");
        return FALSE;
    }
    LogDebug("-------NET_QIPS_Init-------");
    return Succeed();
}

BOOL NET_QIPS_Fini()
{
    LogDebug("-------NET_QIPS_Fini-------");
    return GetInfoPublishGlobalCtrl()->Fini();
}

DWORD NET_QIPS_GetLastError()
{
    const CServiceCall service;
    return service ? CoreBase_GetLastError() : kErrNotInitialised;
}

BOOL NET_QIPS_SetLogToFile(DWORD dwLogLevel, const char* strLogDir, BOOL bAutoDel)
{
    const CServiceCall service;
    return service && CoreBase_SetLogToFile(dwLogLevel, strLogDir, bAutoDel);
}

LONG NET_QIPS_InfoPublishListen(const NET_QUARN_INFO_PUBLISH_PARAM* lpInfoPublishPara)
{
    const CServiceCall service;
    if (!service) {
        return SDK_INVALID_ID;
    }
    if (!lpInfoPublishPara) {
        return FailHandle(kErrParameter, "NET_QIPS_InfoPublishListen, lpInfoPublishPara is NULL");
    }

    NET_QUARN_INFO_PUBLISH_PARAM param = {};
    CopyText(param.struAddress.szIP, FieldText(lpInfoPublishPara->struAddress.szIP));
    param.struAddress.wPort = lpInfoPublishPara->struAddress.wPort;
    param.fnCB = lpInfoPublishPara->fnCB;
    param.pUserData = lpInfoPublishPara->pUserData;
    param.byUpgradeMode = lpInfoPublishPara->byUpgradeMode;

    const int iHandle = service->Create(&param);
    if (iHandle == SDK_INVALID_ID) {
        LogError("NET_QIPS_InfoPublishListen, Create Failed");
    } else {
        Succeed();
    }
    LogDebug("NET_QIPS_InfoPublishListen, Addr[%s:%d], iHandle[%d]", param.struAddress.szIP, param.struAddress.wPort,
             iHandle);
    return iHandle;
}

BOOL NET_QIPS_StopInfoPublisListen(LONG lHandle)
{
    const CServiceCall service;
    if (!service) {
        return FALSE;
    }
    if (!service->Destroy(lHandle)) {
        LogError("NET_QIPS_StopInfoPublisListen, Destory Failed, lHandle[%d]", lHandle);
        return FALSE;
    }
    LogDebug("NET_QIPS_StopInfoPublisListen SUCC, lHandle[%d]", lHandle);
    return Succeed();
}

BOOL NET_QIPS_GetUploadState(LONG lUploadHandle, LONG iLLinkHandle, DWORD* pProgress)
{
    const CServiceCall service;
    if (!service) {
        return FALSE;
    }
    if (!pProgress) {
        return Fail(kErrParameter, "NET_QIPS_GetUploadState, NULL == pProgress, lUploadHandle[%d]", lUploadHandle);
    }
    if (!service->GetUploadState(lUploadHandle, iLLinkHandle, pProgress)) {
        LogError("NET_QIPS_GetUploadState, GetUpgradeState Failed, lUploadHandle[%d], iLLinkHandle[%d]", lUploadHandle,
                 iLLinkHandle);
        return FALSE;
    }
    return Succeed();
}

BOOL NET_QIPS_GetProgress(LONG lHandle, LONG iLLinkHandle, DWORD* pProgress)
{
    const CServiceCall service;
    if (!service) {
        return FALSE;
    }
    if (!pProgress) {
        return Fail(kErrParameter, "NET_QIPS_GetProgress, NULL == pProgress, lHandle[%d], iLLinkHandle[%d]", lHandle,
                    iLLinkHandle);
    }
    if (!service->GetProgress(lHandle, iLLinkHandle, pProgress)) {
        LogError("NET_QIPS_GetProgress, GetProgress Failed, lHandle[%d], iLLinkHandle[%d]", lHandle, iLLinkHandle);
        return FALSE;
    }
    return Succeed();
}
