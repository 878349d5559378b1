#include "http/Client/HttpClientInterface.h"

#include "http/Client/HttpClientMgr.h"
#include "http/Client/HttpClientSession.h"
#include "http/UtilsGlobalCtrl.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;
using namespace Pellam;

namespace {

using CClientGuard = CMemberGuard<CHttpClientSession>;

// Runs the body on the client table, and clears the last error unless it gives `failed`. When there is no table,
// noTable logs the caller's own line with the error.
template <typename NoTable, typename Body>
int WithClients(const char* pFunction, int failed, NoTable noTable, Body body)
{
    return CallIfInitialised(pFunction, failed, [&]() -> int {
        CHttpClientMgr* pClients = GetUtilsGlobalCtrl()->GetHttpClientMgr();
        if (!pClients) {
            noTable(CoreBase_GetLastError());
            return failed;
        }
        const int result = body(*pClients);
        if (result != failed) {
            CoreBase_SetLastError(kErrNone);
        }
        return result;
    });
}

BOOL Exchange(CHttpClientMgr& clients, int iHandle, NET_PELLAM_HTTP_EXCHANGE* lpExchange)
{
    if (!lpExchange) {
        return Fail(kErrParameter, "[%d]NET_HTTPCLIENT_ShortLinkExchange, NULL == lpExchange", iHandle);
    }
    if (!lpExchange->lpReqUrl || lpExchange->dwReqUrlLen == 0) {
        return Fail(kErrParameter,
                    "[%d]NET_HTTPCLIENT_ShortLinkExchange, Invalid Param, lpReqUrl[0x%X], dwReqUrlLen[%d]", iHandle,
                    LogPtr(lpExchange->lpReqUrl), lpExchange->dwReqUrlLen);
    }
    const bool bReadLock = lpExchange->byReadLock == 1;
    const CClientGuard client(clients, iHandle, bReadLock ? MemberLock::kRead : MemberLock::kWrite);
    if (!client) {
        const DWORD dwError = CoreBase_GetLastError();
        return bReadLock ? Fail(kErrParameter, "[%d]NET_HTTPCLIENT_ShortLinkExchange, ReadLockMember Failed, Error[%d]",
                                iHandle, dwError)
                         : Fail(kErrParameter, "[%d]NET_HTTPCLIENT_ShortLinkExchange, LockMember Failed, Error[%d]",
                                iHandle, dwError);
    }
    if (!client->ShortLinkExchangeEx(*lpExchange)) {
        LogError("[%d]NET_HTTPCLIENT_ShortLinkExchange, Failed, Error[%d]", iHandle, CoreBase_GetLastError());
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int NET_HTTPCLIENT_Create()
{
    return WithClients(
        __func__, SDK_INVALID_ID,
        [](DWORD dwError) { LogError("NET_HTTPCLIENT_Create, GetHttpClientMgr Failed, Error[%d]", dwError); },
        [](CHttpClientMgr& clients) {
            const int iHandle = clients.AllocIndex2(nullptr, nullptr);
            if (iHandle < 0) {
                LogError("NET_HTTPCLIENT_Create, Create Failed, Error[%d]", CoreBase_GetLastError());
            } else {
                LogInfo("NET_HTTPCLIENT_Create, Create SUCC, iHandle[%d]", iHandle);
            }
            return iHandle;
        });
}

BOOL NET_HTTPCLIENT_Destroy(int iHandle)
{
    return WithClients(
        __func__, FALSE,
        [](DWORD dwError) { LogError("NET_HTTPCLIENT_Destroy, GetHttpClientMgr Failed, Error[%d]", dwError); },
        [&](CHttpClientMgr& clients) {
            if (!clients.FreeIndex(iHandle, TRUE)) {
                LogError("[%d]NET_HTTPCLIENT_Destroy, Destroy Failed, Error[%d]", iHandle, CoreBase_GetLastError());
                return FALSE;
            }
            return TRUE;
        });
}

BOOL NET_HTTPCLIENT_SetParam(int iHandle, DWORD dwCmdType, const void* lpName, DWORD dwNameLen, const void* lpValue,
                             DWORD dwValueLen)
{
    return WithClients(
        __func__, FALSE,
        [](DWORD dwError) { LogError("NET_HTTPCLIENT_SetParam, GetHttpClientMgr Failed, Error[%d]", dwError); },
        [&](CHttpClientMgr& clients) {
            const CClientGuard client(clients, iHandle, MemberLock::kWrite);
            if (!client || !client->SetHttpParam(dwCmdType, lpName, dwNameLen, lpValue, dwValueLen)) {
                LogError("[%d]NET_HTTPCLIENT_SetParam, Failed, dwCmdType[%d], Error[%d]", iHandle, dwCmdType,
                         CoreBase_GetLastError());
                return FALSE;
            }
            return TRUE;
        });
}

BOOL NET_HTTPCLIENT_GetParam(int iHandle, DWORD dwCmdType, const void* lpName, DWORD dwNameLen, void* lpValue,
                             DWORD dwValueLen)
{
    return WithClients(
        __func__, FALSE,
        [](DWORD dwError) { LogError("NET_HTTPCLIENT_GetParam, GetHttpClientMgr Failed, Error[%d]", dwError); },
        [&](CHttpClientMgr& clients) {
            const CClientGuard client(clients, iHandle, MemberLock::kWrite);
            if (!client) {
                LogError("[%d]NET_HTTPCLIENT_GetParam, LockMember Failed, dwCmdType[%d], Error[%d]", iHandle, dwCmdType,
                         CoreBase_GetLastError());
            } else if (client->GetHttpParam(dwCmdType, lpName, dwNameLen, lpValue, dwValueLen)) {
                return TRUE;
            }
            LogError("[%d]NET_HTTPCLIENT_GetParam, Failed, dwCmdType[%d], Error[%d]", iHandle, dwCmdType,
                     CoreBase_GetLastError());
            return FALSE;
        });
}

BOOL NET_HTTPCLIENT_ShortLinkExchange(int iHandle, NET_PELLAM_HTTP_EXCHANGE* lpExchange)
{
    return WithClients(
        __func__, FALSE,
        [](DWORD dwError) {
            LogError("NET_HTTPCLIENT_ShortLinkExchange, GetHttpClientMgr Failed, Error[%d]", dwError);
        },
        [&](CHttpClientMgr& clients) { return Exchange(clients, iHandle, lpExchange); });
}
