#include "http/Server/HttpServerCall.h"

#include "http/Server/HttpServerMgr.h"
#include "http/Server/HttpServerSession.h"
#include "http/UtilsGlobalCtrl.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {

CHttpServerCall::~CHttpServerCall() = default;

template <typename Result, typename Body>
Result CHttpServerCall::WithSession(const char* pFunction, const char* pNoManager, Result failed, Body body)
{
    if (m_bLookedUp) {  // the manager was there for the first call, and outlives the connection
        return CallIfInitialised(pFunction, failed, [&] { return body(Session()); });
    }
    return WithServerMgr(pFunction, pNoManager, failed, [&](CHttpServerMgr& mgr) -> Result {
        m_bLookedUp = true;
        if (!m_session.emplace(mgr, m_iHandle, MemberLock::kWrite)) {
            m_dwError = CoreBase_GetLastError();
            m_session.reset();
        }
        return body(Session());
    });
}

// As a guard that locked the slot now would find it.
inline CHttpServerSession* CHttpServerCall::Session()
{
    if (!m_session) {
        Fail(m_dwError);
        return nullptr;
    }
    if ((*m_session)->IsClosing()) {
        Fail(kErrWrongState);
        return nullptr;
    }
    return m_session->Get();
}

BOOL CHttpServerCall::GetParam(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param)
{
    return WithSession(
        "NET_HTTPSERVER_GetParamV2", "NET_HTTPSERVER_GetParamV2, GetHttpServerMgr Failed", FALSE,
        [&](CHttpServerSession* pSession) { return GetParamOf(pSession, m_iHandle, dwStreamID, param); });
}

BOOL CHttpServerCall::GetRequestLine(DWORD dwStreamID, BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL])
{
    return WithSession("NET_HTTPSERVER_GetParamV2", "NET_HTTPSERVER_GetParamV2, GetHttpServerMgr Failed", FALSE,
                       [&](CHttpServerSession* pSession) {
                           return Answered(pSession && pSession->GetRequestLine(dwStreamID, byMethod, szUrl), m_iHandle,
                                           ENUM_HTTP_SERVER_GENERAL_REQ);
                       });
}

BOOL CHttpServerCall::SetParam(DWORD dwStreamID, const HTTP_REPLY_PARAM& param)
{
    return WithSession(
        "NET_HTTPSERVER_SetParamV2", "NET_HTTPSERVER_SetParamV2, GetHttpServerMgr Failed", FALSE,
        [&](CHttpServerSession* pSession) { return SetParamOf(pSession, m_iHandle, dwStreamID, param); });
}

int CHttpServerCall::Reply(DWORD dwStreamID)
{
    return WithSession("NET_HTTPSERVER_ReplyV2", "NET_HTTPSERVER_ReplyV2, GetHttpServerMgr Failed", -1,
                       [&](CHttpServerSession* pSession) { return ReplyOf(pSession, m_iHandle, dwStreamID, FALSE); });
}

BOOL CHttpServerCall::GetParamOf(CHttpServerSession* pSession, int iHandle, DWORD dwStreamID,
                                 const HTTP_REQUEST_PARAM& param)
{
    return Answered(pSession && pSession->GetHttpParam(dwStreamID, param), iHandle, param.dwCmdType);
}

BOOL CHttpServerCall::Answered(BOOL bDone, int iHandle, DWORD dwCmdType)
{
    if (!bDone) {
        LogError("[%d]NET_HTTPSERVER_GetParamV2, Failed, dwCmdType[%d], Error[%d]", iHandle, dwCmdType,
                 CoreBase_GetLastError());
        return FALSE;
    }
    return Succeed();
}

BOOL CHttpServerCall::SetParamOf(CHttpServerSession* pSession, int iHandle, DWORD dwStreamID,
                                 const HTTP_REPLY_PARAM& param)
{
    if (!pSession || !pSession->SetHttpParam(dwStreamID, param)) {
        LogError("[%d]NET_HTTPSERVER_SetParamV2, Failed, dwCmdType[%d], Error[%d]", iHandle, param.dwCmdType,
                 CoreBase_GetLastError());
        return FALSE;
    }
    return Succeed();
}

int CHttpServerCall::ReplyOf(CHttpServerSession* pSession, int iHandle, DWORD dwStreamID, BOOL bAutoClose)
{
    const int iSent = pSession ? pSession->ShortLinkExchange(dwStreamID) : -1;
    if (iSent < 0) {
        LogError("[%d]NET_HTTPSERVER_ReplyV2, Failed, bAutoClose[%d], dwStreamID[%d], Error[%d]", iHandle, bAutoClose,
                 dwStreamID, CoreBase_GetLastError());
    } else {
        LogDebug("[%d]NET_HTTPSERVER_ReplyV2, SUCC, bAutoClose[%d], dwStreamID[%d]", iHandle, bAutoClose, dwStreamID);
    }
    return iSent;
}

}  // namespace Pellam
