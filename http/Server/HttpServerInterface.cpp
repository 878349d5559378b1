/*
 * Gives the flat functions of the HTTP server their way into two tables, one of listeners and one
 * of connections. A call first passes a wrapper that either runs its body, for most of them with
 * the manager, or returns the failure value it was given. Calls that read, fill or send hold the
 * connection's slot through a CSessionGuard until the work is done. That work sits in static
 * functions of CHttpServerCall, which accept a null session, so the guard's pointer is passed on
 * untested and a connection that is gone is answered in one place.
 */
#include "http/Server/HttpServerInterface.h"

#include "http/Server/HttpListenMgr.h"
#include "http/Server/HttpServerCall.h"
#include "http/Server/HttpServerMgr.h"
#include "http/Server/HttpServerSession.h"
#include "http/UtilsGlobalCtrl.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;
using namespace Pellam;

namespace {

// The count is inclusive: 32 filters pass and 33 are refused.
constexpr DWORD kMaxURLFilters = 32;

using CSessionGuard = CMemberGuard<CHttpServerSession>;

// Binds the shared WithMgr to the getter of the listener table, so that callers state only their
// names for the log, their failure value and their body.
template <typename Result, typename Body>
Result WithListenMgr(const char* pFunction, const char* pNoManager, Result failed, Body body)
{
    return WithMgr(&CUtilsGlobalCtrl::GetHttpListenMgr, pFunction, pNoManager, failed, body);
}

BOOL CheckFilters(const NET_PELLAM_URL_FILTER_LIST& list)
{
    // The count is checked before the array is touched, because it bounds the loop below. A list
    // that is given but empty is refused as well; a listener without filters passes no list at
    // all.
    if (list.dwURLFilterListCount == 0 || list.dwURLFilterListCount > kMaxURLFilters) {
        return Fail(kErrParameter, "NET_HTTPSERVER_CreateListenEx, Invalid dwURLFilterListCount[%d]",
                    list.dwURLFilterListCount);
    }
    for (DWORD i = 0; i < list.dwURLFilterListCount; ++i) {
        // The array pointer is tested inside the loop, which runs at least once by now, so a null
        // array is refused at i[0]. A filter whose URL is an empty string is refused with its own
        // index.
        if (!list.pURLFilter || list.pURLFilter[i].szURL[0] == '\0') {
            return Fail(kErrParameter, "NET_HTTPSERVER_CreateListenEx, Invalid Filter URL, i[%d]", i);
        }
    }
    return TRUE;
}

// Takes the record by value, because it changes szIP and passes a non-const pointer on, while the
// caller's record is const. The copy is shallow: pURLFilterList still points at the caller's list.
int CreateListen(CHttpListenMgr& mgr, NET_PELLAM_HTTP_LISTEN_PARAM_EX param)
{
    if (param.pURLFilterList && !CheckFilters(*param.pURLFilterList)) {
        return SDK_INVALID_ID;
    }
    // The caller may have filled szIP to its last byte, and the log line below prints it with %s,
    // which needs a terminator.
    param.struListen.szIP[sizeof(param.struListen.szIP) - 1] = '\0';
    const int iHandle = mgr.AllocIndex2(nullptr, &param);
    if (iHandle == SDK_INVALID_ID) {
        LogError("NET_HTTPSERVER_CreateListenEx, Failed, Error[%d]", CoreBase_GetLastError());
        return SDK_INVALID_ID;
    }
    LogDebug(
        "NET_HTTPSERVER_CreateListenEx, SUCC, iHandle[%d], Addr[%s:%d], byHttps[%d], byVerifyMode[%d], dwSSLVersion[%d]",
        iHandle, param.struListen.szIP, param.struListen.wPort, param.byHttps, param.byVerifyMode, param.dwSSLVersion);
    Succeed();
    return iHandle;
}

// The guard ends with this function, before NET_HTTPSERVER_Close goes on to Destroy. FALSE does
// not stop that close; it only shows up in the log.
BOOL ForceClose(CHttpServerMgr& mgr, int iHandle)
{
    const CSessionGuard session(mgr, iHandle, MemberLock::kWrite);
    if (!session) {
        LogError("[%d]NET_HTTPSERVER_Close, GetMember Failed, Error[%d]", iHandle, CoreBase_GetLastError());
        return FALSE;
    }
    if (!session->SetLinkForceClose()) {
        LogError("[%d]NET_HTTPSERVER_Close, SetLinkForceClose Failed", iHandle);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int NET_HTTPSERVER_CreateListen(const NET_PELLAM_HTTP_LISTEN_PARAM* lpStruParam)
{
    return CallIfInitialised(__func__, SDK_INVALID_ID, [&] {
        if (!lpStruParam || !lpStruParam->fnCB) {
            return FailHandle(kErrParameter,
                              "NET_HTTPSERVER_CreateListen, NULL == lpStruParam || NULL == lpStruParam->fnCB");
        }
        // Zeroed first, so that the fields which only the extended record has arrive as 0. The
        // filter list is then null and CreateListen skips its check.
        NET_PELLAM_HTTP_LISTEN_PARAM_EX widened = {};
        widened.struListen = *lpStruParam;
        return NET_HTTPSERVER_CreateListenEx(&widened);
    });
}

int NET_HTTPSERVER_CreateListenEx(const NET_PELLAM_HTTP_LISTEN_PARAM_EX* lpStruParam)
{
    return WithListenMgr(
        __func__, "NET_HTTPSERVER_CreateListenEx, GetHttpListenMgr Failed", SDK_INVALID_ID, [&](CHttpListenMgr& mgr) {
            if (!lpStruParam || !lpStruParam->struListen.fnCB) {
                return FailHandle(kErrParameter,
                                  "NET_HTTPSERVER_CreateListenEx, NULL == lpStruParam || NULL == lpStruParam->fnCB");
            }
            return CreateListen(mgr, *lpStruParam);
        });
}

BOOL NET_HTTPSERVER_DestroyListen(int iHandle)
{
    return WithListenMgr(__func__, "NET_HTTPSERVER_DestroyListen, GetHttpListenMgr Failed", FALSE,
                         [&](CHttpListenMgr& mgr) {
                             if (!mgr.FreeIndex(iHandle, TRUE)) {
                                 LogError("NET_HTTPSERVER_DestroyListen, Destroy Failed, iHandle[%d], Error[%d]",
                                          iHandle, CoreBase_GetLastError());
                                 return FALSE;
                             }
                             return Succeed();
                         });
}

BOOL NET_HTTPSERVER_Close(int iHandle, BOOL bForceClose)
{
    return WithServerMgr(__func__, "NET_HTTPSERVER_Close, GetHttpServerMgr Failed", FALSE, [&](CHttpServerMgr& mgr) {
        // Comes before Destroy, since a pool worker may free the slot at any time after that. The
        // function's result is Destroy's alone.
        const BOOL bSetLinkForceClose = bForceClose && ForceClose(mgr, iHandle);
        const BOOL bRet = mgr.Destroy(iHandle);
        LogDebug("[%d]NET_HTTPSERVER_Close, bRet[%d], bForceClose[%d], bSetLinkForceClose[%d]", iHandle, bRet,
                 bForceClose, bSetLinkForceClose);
        return bRet;
    });
}

BOOL NET_HTTPSERVER_GetParamV2(int iHandle, DWORD dwStreamID, DWORD dwCmdType, const void* lpName, DWORD dwNameLen,
                               void* lpValue, DWORD dwValueLen)
{
    return WithServerMgr(__func__, "NET_HTTPSERVER_GetParamV2, GetHttpServerMgr Failed", FALSE,
                         [&](CHttpServerMgr& mgr) {
                             const CSessionGuard session(mgr, iHandle, MemberLock::kRead);
                             return CHttpServerCall::GetParamOf(session.Get(), iHandle, dwStreamID,
                                                                {dwCmdType, lpName, dwNameLen, lpValue, dwValueLen});
                         });
}

BOOL NET_HTTPSERVER_SetParamV2(int iHandle, DWORD dwStreamID, DWORD dwCmdType, const void* lpName, DWORD dwNameLen,
                               const void* lpValue, DWORD dwValueLen)
{
    return WithServerMgr(__func__, "NET_HTTPSERVER_SetParamV2, GetHttpServerMgr Failed", FALSE,
                         [&](CHttpServerMgr& mgr) {
                             // Filling a reply changes the session's pack, which relies on the
                             // slot lock, so this takes the write lock where GetParamV2 takes the
                             // read lock.
                             const CSessionGuard session(mgr, iHandle, MemberLock::kWrite);
                             return CHttpServerCall::SetParamOf(session.Get(), iHandle, dwStreamID,
                                                                {dwCmdType, lpName, dwNameLen, lpValue, dwValueLen});
                         });
}

int NET_HTTPSERVER_ReplyV2(int iHandle, DWORD dwStreamID, BOOL bAutoClose)
{
    return WithServerMgr(__func__, "NET_HTTPSERVER_ReplyV2, GetHttpServerMgr Failed", -1, [&](CHttpServerMgr& mgr) {
        // The lock is kept for the close: without it the handle could be another connection's by then.
        const CSessionGuard session(mgr, iHandle, MemberLock::kWrite);
        const int iSent = CHttpServerCall::ReplyOf(session.Get(), iHandle, dwStreamID, bAutoClose);
        // A failed send closes the connection too: only a missing session skips this. Destroy
        // locks the slot again under the guard held here, which its writer may do, and its result
        // is dropped, so the caller still gets what the send gave.
        if (bAutoClose && session) {
            mgr.Destroy(iHandle);
        }
        return iSent;
    });
}
