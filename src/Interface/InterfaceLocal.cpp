// The storage service's exported start, stop and settings.
#include <cstddef>
#include <string>

#include "http/PellamInterface.h"
#include "quarn/qss.h"
#include "runtime/File.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "src/Interface/QSSExport.h"

using namespace NETQuarn;
using namespace Ostrel;

static_assert(sizeof(NET_QUARN_SS_INIT_PARAM) == 256);
static_assert(offsetof(NET_QUARN_SS_INIT_PARAM, byDBMode) == 32);

namespace {

constexpr size_t kMaxHttpLogDirLen = 255;

BOOL ApplyInitCfg(DWORD enumType, void* lpInBuff)
{
    CSSGlobalCtrl& ctrl = *GetSSGlobalCtrl();
    switch (enumType) {
    case NET_QUARN_SS_INIT_CFG_SDK_PATH:
        return ctrl.SetSDKPath(static_cast<const char*>(lpInBuff));
    case NET_QUARN_SS_INIT_CFG_CLOUD_TIME_DIFF:
        return ctrl.SetCloudTimeDiff(*static_cast<const DWORD*>(lpInBuff));
    case NET_QUARN_SS_INIT_CFG_PUBLIC_IP_PORT:
        return ctrl.SetPublicIpPort(static_cast<NET_QUARN_HOST_ADDR*>(lpInBuff));
    default:
        return ctrl.SetSDKInitCfg(enumType, static_cast<const char*>(lpInBuff)) ||
               Fail(kErrParameter, "NET_QSS_SetSDKInitCfg, SetSDKInitCfg Failed, enumType[%d]", enumType);
    }
}

}  // namespace

BOOL NET_QSS_Init()
{
    const NET_QUARN_SS_INIT_PARAM param = {};
    return NET_QSS_Init_V11(&param);
}

BOOL NET_QSS_Init_V11(const NET_QUARN_SS_INIT_PARAM* pParam)
{
    if (!pParam) {
        return Fail(kErrParameter, "NET_QSS_Init_V11, NULL == pParam");
    }
    if (pParam->byDBMode > NET_QUARN_SS_DB_NONE) {
        return Fail(kErrParameter, "NET_QSS_Init_V11, Parameter error, byDBMode[%d]", pParam->byDBMode);
    }
    return Export(__func__, FALSE, [&] {
        if (!GetSSGlobalCtrl()->Start(*pParam)) {
            return FALSE;
        }
        LogDebug("-------NET_QSS_Init_V11-------");
        return Succeed();
    });
}

BOOL NET_QSS_Fini()
{
    LogDebug("-------NET_QSS_Fini-------");
    return Export(__func__, FALSE, [] { return GetSSGlobalCtrl()->Fini(); });
}

DWORD NET_QSS_GetLastError()
{
    return CoreBase_GetLastError();
}

BOOL NET_QSS_SetLogToFile(DWORD dwLogLevel, const char* pLogDir, BOOL bAutoDel)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        constexpr char kLogFailed[] = "NET_QSS_SetLogToFile, NET_PELLAM_SetLogToFile Failed";
        const std::string parent = pLogDir && *pLogDir ? pLogDir : ".";
        const std::string httpLogDir = parent + ZRT_PATH_SEPARATOR + "QEPellamSdkLog" + ZRT_PATH_SEPARATOR;
        const DWORD dwErrorBefore = CoreBase_GetLastError();
        if (!CoreBase_SetLogToFile(dwLogLevel, pLogDir, bAutoDel)) {
            return FALSE;
        }
        if (httpLogDir.size() > kMaxHttpLogDirLen) {
            return Fail(kErrParameter, kLogFailed);
        }
        if (!NET_PELLAM_SetLogToFile(dwLogLevel, httpLogDir.c_str(), bAutoDel)) {
            LogError(kLogFailed);
            return FALSE;
        }
        CoreBase_SetLastError(dwErrorBefore);
        return TRUE;
    });
}

DWORD NET_QSS_GetBuildVersion()
{
    return ExportIfRunning(__func__, DWORD{0}, [] {
        LogDebug("%s", GetSSGlobalCtrl()->GetVersionText().c_str());
        Succeed();
        return GetSSGlobalCtrl()->GetVersion();
    });
}

BOOL NET_QSS_SetSDKInitCfg(NET_QUARN_SS_INIT_CFG_TYPE enumType, void* lpInBuff)
{
    if (!lpInBuff) {
        if (enumType == NET_QUARN_SS_INIT_CFG_SDK_PATH) {
            LogError("NET_QSS_SetSDKInitCfg, NET_QUARN_SS_INIT_CFG_SDK_PATH, Invalid lpInBuff[0x%X]", LogPtr(lpInBuff));
        }
        return Fail(kErrParameter);
    }
    const DWORD dwType = enumType;
    return Export(__func__, FALSE, [&] { return ApplyInitCfg(dwType, lpInBuff) && Succeed(); });
}
