#include "src/Module/SSListen/SSListenHTTP.h"

#include <cstdint>
#include <new>
#include <utility>

#include "http/Server/HttpServerInterface.h"
#include "runtime/Thread.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Module/ProtocolProc/ProtocolPrcMgr.h"
#include "src/Module/ProtocolProc/StorageRequest.h"
#include "src/Module/SSListen/SSListenMgr.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr DWORD kClosePoolThreads = 8;
constexpr DWORD kRecvTimeOutMs = 30 * 60 * 1000;
constexpr DWORD kStopPollMs = 100;

}  // namespace

BOOL CSSListenHTTP::Start(void* pParam)
{
    if (!pParam) {
        return Fail(kErrParameter, "[%d]CSSListenHTTP::Start, NULL == pParams", GetIndex());
    }
    m_struParam = *static_cast<const NET_QUARN_SS_LISTEN_PARAM*>(pParam);
    m_hClosePool = CoreBase_CreateThreadPool(CloseLinkWork, kClosePoolThreads);
    if (!m_hClosePool) {
        return Fail(kErrResource, "[%d]CSSListenHTTP::Start, ZRT_ThreadPoolFlex_Create Failed, syserror[%d]",
                    GetIndex(), CoreBase_GetSysLastError());
    }

    m_manager.SetServing(GetIndex(), this);
    m_iHttpListenHandle = CreateHttpListen();
    if (m_iHttpListenHandle == SDK_INVALID_ID) {
        const DWORD dwError = NET_PELLAM_GetLastError();
        Stop();
        return Fail(dwError, "[%d]CSSListenHTTP::Start, NET_HTTPSERVER_CreateListen(EX) Failed, error[%d]", GetIndex(),
                    dwError);
    }
    return TRUE;
}

int CSSListenHTTP::CreateHttpListen()
{
    NET_PELLAM_HTTP_LISTEN_PARAM_EX param = {};
    CopyText(param.struListen.szIP, FieldText(GetAddress().szIP));
    param.struListen.wPort = GetAddress().wPort;
    param.struListen.dwRecvTimeOut = kRecvTimeOutMs;
    param.struListen.fnCB = HttpServerDataCB;
    param.struListen.pUserData = this;
    if (!m_struParam.byHttps) {
        return NET_HTTPSERVER_CreateListen(&param.struListen);
    }

    // The host may have filled a field to its last byte.
    const NET_QUARN_SS_HTTPS_PARAM https = m_manager.GetHttpsParam();
    char szCertificateFile[sizeof https.szUserCertificateFile + 1];
    char szKeyFile[sizeof https.szUserPrivateKeyFile + 1];
    CopyText(szCertificateFile, FieldText(https.szUserCertificateFile));
    CopyText(szKeyFile, FieldText(https.szUserPrivateKeyFile));
    param.byHttps = TRUE;
    param.byVerifyMode = https.byVerifyMode;
    param.byCertificateFileType = https.byCertificateFileType;
    param.byPrivateKeyFileType = https.byPrivateKeyFileType;
    param.pUserCertificateFile = szCertificateFile;
    param.pUserPrivateKeyFile = szKeyFile;
    param.dwSSLVersion = https.dwSSLVersion;
    return NET_HTTPSERVER_CreateListenEx(&param);
}

BOOL CSSListenHTTP::Stop()
{
    m_bStop = true;
    while (m_callbacks.Total() != 0) {
        ZRT_Sleep(kStopPollMs);
    }
    m_manager.SetServing(GetIndex(), nullptr);
    CoreBase_DestroyThreadPool(std::exchange(m_hClosePool, nullptr));
    m_closing.Drop();  // as the queued tasks are
    if (m_iHttpListenHandle != SDK_INVALID_ID) {
        NET_HTTPSERVER_DestroyListen(std::exchange(m_iHttpListenHandle, SDK_INVALID_ID));
    }
    return TRUE;
}

BOOL CSSListenHTTP::HttpServerDataCB(int iHandle, NET_PELLAM_HTTP_SERVER_MSG* pMsg, void* pUserData)
{
    auto* pListen = static_cast<CSSListenHTTP*>(pUserData);
    if (!pListen) {
        return FALSE;
    }
    const CSpreadCounter::CEntry counted(pListen->m_callbacks);
    if (pListen->m_bStop) {
        return FALSE;
    }
    pListen->LogCount("CSSListenHTTP::HttpServerDataCB, m_iHttpCallbackCount[%d]");

    const DWORD dwStatus = pMsg ? pMsg->dwStatus : ENUM_HTTP_MSG_ENDED;
    if (dwStatus >= ENUM_HTTP_MSG_FIRST_END) {
        pListen->CloseLater(iHandle, dwStatus);
    } else if (dwStatus == ENUM_HTTP_MSG_BODY_PIECE) {
        // The body is too large to be held whole. Its last piece will look like a complete request, so the connection
        // has to be closing, and its request unreadable, before this call returns.
        LogError("CSSListenHTTP::HttpServerDataCB, Body Too Large, iHandle[%d]", iHandle);
        NET_HTTPSERVER_Close(iHandle, TRUE);
    } else if (dwStatus != ENUM_HTTP_MSG_SETUP_FAILED) {
        pListen->Serve(iHandle, *pMsg);
    }
    return TRUE;
}

void CSSListenHTTP::Serve(int iHandle, const NET_PELLAM_HTTP_SERVER_MSG& message)
{
    CStorageRequest request(*this, iHandle, message);
    try {
        if (!CProtocolPrcMgr::Proc(request)) {
            request.Reply(kStatusServerError, request.ErrorText());
        }
    } catch (const std::bad_alloc&) {
        request.Reply(kStatusServerError, "alloc fail");
        Fail(kErrResource, "CSSListenHTTP::HttpServerDataCB, new pProtocolPrcMgr Failed, m_iHttpCallbackCount[%d]",
             static_cast<int>(m_callbacks.Total()));
    }
    if (!request.SendReply()) {
        // The device would wait for the rest, or take the next reply for it.
        NET_HTTPSERVER_Close(iHandle, TRUE);
    }
    LogCount("CSSListenHTTP::HttpServerDataCB, Finish, m_iHttpCallbackCount[%d]");
}

// Ends that come while the close pool has not yet taken the one before them go with it.
void CSSListenHTTP::CloseLater(int iHandle, DWORD dwStatus)
{
    const auto lost = [](int) {
        LogError("CSSListenHTTP::HttpServerDataCB, CoreBase_PostWorkToThreadPool Failed, syserror[%d]",
                 CoreBase_GetSysLastError());
    };
    if (!m_closing.AddAndPost(
            iHandle, [this] { return CoreBase_PostWorkToThreadPool(m_hClosePool, CloseLinkWork, this); }, lost)) {
        lost(iHandle);
    }
    if (LogWants(kLogLevelInfo)) {
        LogInfo("CSSListenHTTP::HttpServerDataCB, dwStatus[%d], m_iHttpCallbackCount[%d]", dwStatus,
                static_cast<int>(m_callbacks.Total()));
    }
}

// The count is summed only for a line that may be written.
void CSSListenHTTP::LogCount(const char* pFormat) const
{
    if (LogWants(kLogLevelInfo)) {
        LogInfo(pFormat, static_cast<int>(m_callbacks.Total()));
    }
}

void CSSListenHTTP::CloseLinkWork(void* pThis)
{
    static_cast<CSSListenHTTP*>(pThis)->m_closing.TakeEach([](int iHandle) { NET_HTTPSERVER_Close(iHandle, TRUE); });
}

}  // namespace NETQuarn
