#include "http/Server/HttpListenSession.h"

#include <new>
#include <utility>

#include "http/HttpText.h"
#include "http/Server/HttpServerMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr DWORD kMaxSSLVersion = 6;
constexpr DWORD kMaxAlpnListLen = 255;
constexpr size_t kMaxFileNameLen = 259;
constexpr BYTE kTimerThreads = 128;

// Points pKept at a copy of the name in `kept`.
bool KeepFileName(const char* pName, std::string& kept, const char*& pKept)
{
    kept = BufferText(pName, kMaxFileNameLen + 1);
    pKept = kept.empty() ? nullptr : kept.c_str();
    return pName && kept.size() <= kMaxFileNameLen;
}

DWORD OrDefault(DWORD dwValue, DWORD dwDefault)
{
    return dwValue ? dwValue : dwDefault;
}

}  // namespace

BOOL CHttpListenSession::Start(void* pParam)
{
    const auto& param = *static_cast<const NET_PELLAM_HTTP_LISTEN_PARAM_EX*>(pParam);
    try {
        if (!TakeSettings(param)) {
            return FALSE;
        }
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "[%d]CHttpListenSession::Start, exception!!", GetIndex());
    }
    m_pServerMgr = GetUtilsGlobalCtrl()->GetHttpServerMgr();
    if (!m_pServerMgr) {
        return Fail(kErrResource, "[%d]CHttpListenSession::Start, GetHttpServerMgr Failed", GetIndex());
    }
    if (!CreateProxy(OrDefault(param.dwTimerInterval, kDefaultTimerInterval))) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, CreateProxy Failed", GetIndex());
    }
    return CreateServerLink(param.struListen);
}

BOOL CHttpListenSession::TakeSettings(const NET_PELLAM_HTTP_LISTEN_PARAM_EX& param)
{
    const NET_PELLAM_HTTP_LISTEN_PARAM& listen = param.struListen;
    if (listen.dwMaxBodyLen > kMaxBodyLen || listen.dwProtocolMode > kProtocolModeHttp1Only) {
        return Fail(kErrParameter);
    }
    if (param.dwSSLVersion > kMaxSSLVersion) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, Invalid dwSSLVersion[%d]", GetIndex(),
                    param.dwSSLVersion);
    }
    if (param.byHttps > 1) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, Invalid byHttps[%d]", GetIndex(), param.byHttps);
    }
    if (param.byHttps && !TakeTlsSettings(param)) {
        return FALSE;
    }
    if (param.pURLFilterList) {
        TakeFilters(*param.pURLFilterList);
    }
    m_connection.iListenHandle = GetIndex();
    m_connection.pListenerGate = &m_connections;
    m_connection.fnCB = listen.fnCB;
    m_connection.pUserData = listen.pUserData;
    m_connection.dwProtocolMode = listen.dwProtocolMode;
    m_connection.dwMaxBodyLen = listen.dwMaxBodyLen;
    m_connection.dwRecvTimeOut = OrDefault(listen.dwRecvTimeOut, kDefaultTimeOut);
    m_connection.dwSendTimeOut = OrDefault(listen.dwSendTimeOut, kDefaultTimeOut);
    m_connection.byTimeOutLimitCnt = param.byTimeOutLimitCnt;
    return TRUE;
}

BOOL CHttpListenSession::TakeTlsSettings(const NET_PELLAM_HTTP_LISTEN_PARAM_EX& param)
{
    LINK_EXT_PARAM& tls = m_connection.struTls;
    if (param.byVerifyMode > 1) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, Invalid byVerifyMode[%d]", GetIndex(),
                    param.byVerifyMode);
    }
    if (!KeepFileName(param.pUserCertificateFile, m_certificateFile, tls.pUserCertificateFile)) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, Invalid pUserCertificateFile[0x%X]", GetIndex(),
                    LogPtr(param.pUserCertificateFile));
    }
    if (!KeepFileName(param.pUserPrivateKeyFile, m_keyFile, tls.pUserPrivateKeyFile)) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, Invalid pUserPrivateKeyFile[0x%X]", GetIndex(),
                    LogPtr(param.pUserPrivateKeyFile));
    }
    if (param.byVerifyMode && !KeepFileName(param.pCACertificateFile, m_caFile, tls.pCACertificateFile)) {
        return Fail(kErrParameter, "[%d]CHttpListenSession::Start, Invalid pCACertificateFile[0x%X]", GetIndex(),
                    LogPtr(param.pCACertificateFile));
    }
    if (param.pAlpnProto && param.dwAlpnProtoLen > 0 && param.dwAlpnProtoLen <= kMaxAlpnListLen) {
        m_alpnList.assign(param.pAlpnProto, param.pAlpnProto + param.dwAlpnProtoLen);
        tls.pAlpnProto = m_alpnList.data();
        tls.dwAlpnProtoLen = param.dwAlpnProtoLen;
    }
    tls.byVerifyMode = param.byVerifyMode;
    tls.byCertificateFileType = param.byCertificateFileType;
    tls.byPrivateKeyFileType = param.byPrivateKeyFileType;
    tls.dwSSLVersion = param.dwSSLVersion;
    m_connection.bHttps = true;
    return TRUE;
}

void CHttpListenSession::TakeFilters(const NET_PELLAM_URL_FILTER_LIST& list)
{
    m_filters.assign(list.pURLFilter, list.pURLFilter + list.dwURLFilterListCount);
    for (NET_PELLAM_URL_FILTER& filter : m_filters) {
        filter.szURL[sizeof(filter.szURL) - 1] = '\0';
    }
    m_filterList.pURLFilter = m_filters.data();
    m_filterList.dwURLFilterListCount = list.dwURLFilterListCount;
    m_connection.pURLFilterList = &m_filterList;
}

BOOL CHttpListenSession::CreateProxy(DWORD dwInterval)
{
    TIMER_PROXY_PARAM param = {};
    param.dwTotalNum = CHttpServerMgr::kCapacity;
    param.dwCycleTime = dwInterval;
    param.byThreadNum = kTimerThreads;
    // Connections that come and go one at a time would otherwise start and end its thread and pool each time.
    param.bKeepThread = 1;
    m_connection.iTimerProxy = CoreBase_CreateTimerProxy(&param);
    if (m_connection.iTimerProxy == SDK_INVALID_ID) {
        LogError("CHttpListenSession::CreateProxy, CoreBase_CreateTimerProxy Failed, Error[%d]",
                 CoreBase_GetLastError());
        return FALSE;
    }
    return TRUE;
}

BOOL CHttpListenSession::CreateServerLink(const NET_PELLAM_HTTP_LISTEN_PARAM& param)
{
    SERVER_LINK_COND cond = {};
    cond.szIP = param.szIP;
    cond.wPort = param.wPort;
    cond.byProType = ENUM_TRANSPORT_TCP;
    cond.byManagerMode = 1;
    cond.fnCB = ServerDataCallBack;
    cond.pUserData = this;
    m_iServerLink = CoreBase_CreateServerLink(&cond);
    if (m_iServerLink == SDK_INVALID_ID) {
        LogError("[%d]CHttpListenSession::Start, CoreBase_CreateServerLink Failed", GetIndex());
        return FALSE;
    }
    return TRUE;
}

BOOL CHttpListenSession::ServerDataCallBack(void* pUserData, SERVER_LINK_MSG* pMsg)
{
    auto* pListener = static_cast<CHttpListenSession*>(pUserData);
    if (!pListener) {
        LogError("CHttpListenSession::ServerDataCallBack, NULL == pUserData");
        return FALSE;
    }
    if (pMsg->dwMsgType != ENUM_LINK_MSG_NEW) {
        LogError("[%d]CHttpListenSession::ServerDataCallBack, Invalid dwMsgType[%d]", pListener->GetIndex(),
                 pMsg->dwMsgType);
        return FALSE;
    }
    return pListener->Accept(pMsg->socket);
}

BOOL CHttpListenSession::Accept(ZRT_SOCKET socket)
{
    HTTP_CONNECTION_PARAM connection = m_connection;
    connection.socket = socket;
    const int iHandle = m_pServerMgr->AllocIndex2(nullptr, &connection);
    if (iHandle == SDK_INVALID_ID) {
        LogError("[%d]CHttpListenSession::ServerDataCallBack, Create Failed, Error[%d], Socket[%d]", GetIndex(),
                 CoreBase_GetLastError(), socket);
        return FALSE;
    }
    LogDebug("[%d]CHttpListenSession::ServerDataCallBack, Create SUCC, Socket[%d], iHandle[%d]", GetIndex(), socket,
             iHandle);
    return TRUE;
}

BOOL CHttpListenSession::Release()
{
    // Only destroying the server link ends its accepting, and waits for the connections that are being set up.
    if (const int iServerLink = std::exchange(m_iServerLink, SDK_INVALID_ID); iServerLink != SDK_INVALID_ID) {
        CoreBase_CloseServerLink(iServerLink);
        CoreBase_DestroyServerLink(iServerLink);
        m_pServerMgr->DestroyByListenHandle(m_connection.iListenHandle);
    }
    m_connections.CloseAndDrain();
    if (const int iProxy = std::exchange(m_connection.iTimerProxy, SDK_INVALID_ID); iProxy != SDK_INVALID_ID) {
        CoreBase_DestroyTimerProxy(iProxy);
    }
    return TRUE;
}

}  // namespace Pellam
