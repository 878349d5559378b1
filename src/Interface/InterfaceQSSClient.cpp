// The storage service's exported client functions.
#include <cstddef>
#include <string>

#include "quarn/qss.h"
#include "src/Base/Utils/Text.h"
#include "src/Interface/QSSExport.h"
#include "src/Module/Client/SSClientMgr.h"

using namespace NETQuarn;
using namespace Ostrel;

static_assert(offsetof(NET_QUARN_SS_CLIENT_PARAM, struAddress) == 4);
static_assert(offsetof(NET_QUARN_SS_CLIENT_PARAM, byHttps) == 136);

namespace {

CSSClientMgr& ClientMgr()
{
    return *GetSSGlobalCtrl()->GetClientMgr();
}

// The line takes the handle and the last error.
BOOL Conclude(BOOL bDone, const char* pLogFailed, LONG iHandle)
{
    if (!bDone) {
        LogError(pLogFailed, iHandle, CoreBase_GetLastError());
        return FALSE;
    }
    return Succeed();
}

}  // namespace

LONG NET_QSS_CreateClient(const NET_QUARN_SS_CLIENT_PARAM* pClientParam)
{
    return ExportIfRunning(__func__, SDK_INVALID_ID, [&] {
        if (!pClientParam) {
            return FailHandle(kErrParameter, "NET_QSS_CreateClient, NULL == pClientParam");
        }
        const std::string ip(FieldText(pClientParam->struAddress.szIP));
        const int iHandle = ClientMgr().Create(pClientParam);
        LogDebug("NET_QSS_CreateClient, enumType[%d], Addr[%s:%d], iHandle[%d]", pClientParam->enumType, ip.c_str(),
                 pClientParam->struAddress.wPort, iHandle);
        Conclude(iHandle != SDK_INVALID_ID, "NET_QSS_CreateClient, Create Failed", iHandle);
        return iHandle;
    });
}

BOOL NET_QSS_ClientSetParam(LONG iHandle, const char* strParamName, const char* strParamVal)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        if (iHandle < 0 || !strParamName || *strParamName == '\0' || !strParamVal) {
            return Fail(kErrParameter,
                        "[%d]NET_QSS_ClientSetParam, Invalid Param, strParamName[0x%X], strParamVal[0x%X]", iHandle,
                        LogPtr(strParamName), LogPtr(strParamVal));
        }
        return Conclude(ClientMgr().SetParam(iHandle, strParamName, strParamVal),
                        "[%d]NET_QSS_ClientSetParam, SetParam Failed, Error[%d]", iHandle);
    });
}

BOOL NET_QSS_ClientSetTimeout(LONG iHandle, DWORD dwSendTimeout, DWORD dwRecvTimeout)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        return Conclude(ClientMgr().SetTimeout(iHandle, dwSendTimeout, dwRecvTimeout),
                        "[%d]NET_QSS_ClientSetTimeout, SetTimeout Failed, Error[%d]", iHandle);
    });
}

BOOL NET_QSS_ClientDoUpload(LONG iHandle, char* strUrl, DWORD dwUrlLen)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        if (!strUrl || dwUrlLen == 0) {
            return Fail(kErrParameter, "[%d]NET_QSS_ClientDoUpload, Invalid Param", iHandle);
        }
        return Conclude(ClientMgr().DoUpload3(iHandle, strUrl, dwUrlLen),
                        "[%d]NET_QSS_ClientDoUpload, DoUpload Failed, Error[%d]", iHandle);
    });
}

BOOL NET_QSS_ClientDoUploadBuffer(LONG iHandle, char* strUrl, DWORD dwUrlLen, const char* pFileContent,
                                  DWORD dwContentLen)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        if (!strUrl || dwUrlLen == 0 || !pFileContent || dwContentLen == 0) {
            return Fail(kErrParameter, "[%d]NET_QSS_ClientDoUploadBuffer, Invalid Param", iHandle);
        }
        return Conclude(ClientMgr().DoUpload5(iHandle, strUrl, dwUrlLen, pFileContent, dwContentLen),
                        "[%d]NET_QSS_ClientDoUploadBuffer, DoUpload Failed, Error[%d]", iHandle);
    });
}

BOOL NET_QSS_ClientDoDelete(LONG iHandle, const char* strUrl)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        if (!strUrl) {
            return Fail(kErrParameter, "[%d]NET_QSS_ClientDoDelete, Invalid Param", iHandle);
        }
        return Conclude(ClientMgr().DoDelete2(iHandle, strUrl),
                        "[%d]NET_QSS_ClientDoDelete, DoDelete Failed, Error[%d]", iHandle);
    });
}

BOOL NET_QSS_ClientDoDownload(LONG iHandle, const char* strUrl, char** pFileContent, DWORD* length)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        if (!strUrl || !pFileContent || !length) {
            return Fail(kErrParameter, "[%d]NET_QSS_ClientDoDownload, Invalid Param", iHandle);
        }
        return Conclude(ClientMgr().DoDownload4(iHandle, strUrl, pFileContent, length),
                        "[%d]NET_QSS_ClientDoDownload, DoDownload Failed, Error[%d]", iHandle);
    });
}

BOOL NET_QSS_DestroyClient(LONG iHandle)
{
    return ExportIfRunning(__func__, FALSE, [&] {
        return Conclude(ClientMgr().Destroy(iHandle), "[%d]NET_QSS_DestroyClient, Destroy Failed, Error[%d]", iHandle);
    });
}
