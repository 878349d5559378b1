#include "http/PellamInterface.h"

#include "http/UtilsGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"

using namespace Ostrel;
using namespace Pellam;

namespace {

constexpr size_t kMaxLibraryPathLen = 228;

BOOL SetLibraryPath(DWORD dwDll, const char* pPath)
{
    const size_t length = FieldText(pPath, kMaxLibraryPathLen + 1).size();
    if (length == 0) {
        return Fail(kErrParameter, "NET_PELLAM_SetSDKInitCfg, sPath is 0");
    }
    if (length > kMaxLibraryPathLen) {
        return Fail(kErrParameter, "NET_PELLAM_SetSDKInitCfg, sPath is too long");
    }
    if (!CoreBase_SetDllPath(dwDll, pPath)) {
        LogError(dwDll == BASE_DLL_LIBEAY ? "NET_PELLAM_SetSDKInitCfg, Failed, BASE_DLL_LIBEAY, szSSLPath[%s]"
                                          : "NET_PELLAM_SetSDKInitCfg, Failed, BASE_DLL_SSLEASY, szSSLPath[%s]",
                 pPath);
        return FALSE;
    }
    LogInfo(dwDll == BASE_DLL_LIBEAY
                ? "NET_PELLAM_SetSDKInitCfg, CoreBase_SetDllPath, SUCC, BASE_DLL_LIBEAY, szSSLPath[%s]"
                : "NET_PELLAM_SetSDKInitCfg, CoreBase_SetDllPath, SUCC, BASE_DLL_SSLEASY, szSSLPath[%s]",
            pPath);
    return TRUE;
}

}  // namespace

BOOL NET_PELLAM_Init()
{
    CUtilsGlobalCtrl* pCtrl = GetUtilsGlobalCtrl();
    PrintLine("NET_PELLAM_Init in ...");
    if (!pCtrl->Init()) {
        PrintLine("NET_PELLAM_Init Failed");
        return FALSE;
    }
    PrintLine("NET_PELLAM_Init SUCC");
    CoreBase_SetLastError(kErrNone);
    return TRUE;
}

BOOL NET_PELLAM_Fini()
{
    return GetUtilsGlobalCtrl()->Fini();
}

DWORD NET_PELLAM_GetLastError()
{
    return CoreBase_GetLastError();
}

BOOL NET_PELLAM_SetLogToFile(DWORD dwLogLevel, const char* pLogDir, BOOL bAutoDel)
{
    return CallIfInitialised(__func__, FALSE, [&] {
        if (!CoreBase_SetLogToFile(dwLogLevel, pLogDir, bAutoDel)) {
            return FALSE;
        }
        CoreBase_SetLastError(kErrNone);
        return TRUE;
    });
}

BOOL NET_PELLAM_SetSDKInitCfg(DWORD enumType, const void* pParam)
{
    if (!pParam) {
        return Fail(kErrParameter, "NET_PELLAM_SetSDKInitCfg, Param Error, pParam is NULL");
    }
    switch (enumType) {
    case ENUM_NET_PELLAM_INIT_CFG_LIBEAY_PATH:
        return SetLibraryPath(BASE_DLL_LIBEAY, static_cast<const char*>(pParam));
    case ENUM_NET_PELLAM_INIT_CFG_SSLEAY_PATH:
        return SetLibraryPath(BASE_DLL_SSLEASY, static_cast<const char*>(pParam));
    case ENUM_NET_PELLAM_INIT_CFG_THREAD_POOL:
        GetUtilsGlobalCtrl()->SetThreadPoolSizes(*static_cast<const NET_PELLAM_THREAD_POOL_CFG*>(pParam));
        return TRUE;
    default:
        return Fail(kErrParameter, "NET_PELLAM_SetSDKInitCfg, Param Error, enumType[%d]", enumType);
    }
}
