#include "src/Base/Transmit/LinkTCPSSL.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "runtime/Clock.h"
#include "src/Base/Transmit/LinkCertificates.h"
#include "src/Base/Transmit/TcpConnection.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {

namespace {

constexpr BYTE kAlpnHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// Bounds the ciphertext that a synchronous send holds at a time.
constexpr DWORD kEncryptChunk = 0x10000;

// The time-out holds for each chunk, so that a slow peer gets a large message. One that only trickles must not keep the
// sender, and whoever waits to stop it, for hours.
constexpr DWORD kLongestTrickle = 60000;

// A handshake occupies one of the pool threads that all listeners share, and receive time-outs run to half an hour.
constexpr DWORD kLongestServerHandshake = 30000;

// An answer of the session's own is a record or two. A peer that cannot take one within this long reads nothing, and
// it must not keep a receiving thread, which may serve other connections too.
constexpr int kLongestAnswerWait = 5000;

}  // namespace

CLinkTCPSSL::~CLinkTCPSSL()
{
    m_tls.Reset();
}

BOOL CLinkTCPSSL::Start(const LINK_CONNECT_COND* pConnectCond)
{
    if (!pConnectCond) {
        LogError("[0x%X]CLinkTCPSSL::Start, pConnectCond == NULL", LogPtr(this));
        return FALSE;
    }
    if (!CLinkTCP::Start(pConnectCond)) {
        LogError("[0x%X]CLinkTCPSSL::Start, CLinkTCP::Start Failed, m_socket[%d], Addr[%s:%d]", LogPtr(this),
                 m_socket.Get(), m_szLocalIP, m_wLocalPort);
        return FALSE;
    }
    if (pConnectCond->dwServerMode != ENUM_SERVER_TCP) {
        LogTagged(kLogTagLink, "[0x%X]CLinkTCPSSL::Start, SUCC, m_socket[%d], Addr[%s:%d]", LogPtr(this),
                  m_socket.Get(), m_szLocalIP, m_wLocalPort);
        return TRUE;
    }
    if (!DoSSLAccept()) {
        m_tls.Reset();
        LogError("[0x%X]CLinkTCPSSL::Start, DoSSLAccept Failed, m_socket[%d], Addr[%s:%d]", LogPtr(this),
                 m_socket.Release(), m_szLocalIP, m_wLocalPort);
        return FALSE;
    }
    LogTagged(kLogTagLink, "[0x%X]CLinkTCPSSL::Start, SUCC, ENUM_SERVER_TCP, m_socket[%d], Addr[%s:%d]", LogPtr(this),
              m_socket.Get(), m_szLocalIP, m_wLocalPort);
    return TRUE;
}

BOOL CLinkTCPSSL::OpenLink()
{
    m_tls.Reset(Interim_CreateSSLTransEx(m_struExtParam.dwSSLVersion));
    if (!m_tls.Session()) {
        return Fail(kErrResource,
                    "[0x%X]CLinkTCPSSL::OpenLink, Interim_CreateSSLTransEx Failed, m_socket[%d], Addr[%s:%d]",
                    LogPtr(this), m_socket.Get(), m_szLocalIP, m_wLocalPort);
    }
    if (!CLinkTCP::OpenLink()) {
        LogError("[0x%X]CLinkTCPSSL::OpenLink, CLinkTCP::OpenLink Failed, m_socket[%d], Addr[%s:%d]", LogPtr(this),
                 m_socket.Get(), m_szLocalIP, m_wLocalPort);
        return FALSE;
    }
    if (!DoSSLConnect()) {
        LogError("[0x%X]CLinkTCPSSL::OpenLink, DoSSLConnect Failed, m_socket[%d], Addr[%s:%d]", LogPtr(this),
                 m_socket.Get(), m_szLocalIP, m_wLocalPort);
        m_tls.Reset();
        CloseLink();
        return FALSE;
    }
    LogTagged(kLogTagLink, "[0x%X]CLinkTCPSSL::OpenLink, SUCC, m_socket[%d], Addr[%s:%d]", LogPtr(this), m_socket.Get(),
              m_szLocalIP, m_wLocalPort);
    return TRUE;
}

BOOL CLinkTCPSSL::ConfigureClient()
{
    CSSLTransInterface* const pSession = m_tls.Session();
    const LINK_EXT_PARAM& ext = m_struExtParam;
    if (ext.byVerifyMode > kVerifyModeCallback) {
        return Fail(kErrParameter,
                    "[0x%X]CLinkTCPSSL::DoSSLConnect, Invalid byVerifyMode[%d], m_pSSLTrans[0x%X], m_socket[%d]",
                    LogPtr(this), ext.byVerifyMode, LogPtr(pSession), m_socket.Get());
    }
    const SSL_TRANS_PARAM param = CertificatesOf(m_struExtParam);
    if (ext.byVerifyMode != kVerifyModeNone && !Interim_SetSSLClientParam(pSession, &param, sizeof(param))) {
        LogError("[0x%X]CLinkTCPSSL::DoSSLConnect, Interim_SetSSLClientParam Failed, m_pSSLTrans[0x%X], m_socket[%d]",
                 LogPtr(this), LogPtr(pSession), m_socket.Get());
        return FALSE;
    }
    if (ext.pAlpnProto && ext.dwAlpnProtoLen > 0 &&
        pSession->SSLTrans_set_alpn_protos(ext.pAlpnProto, ext.dwAlpnProtoLen) != 0) {
        return Fail(kErrParameter,
                    "[0x%X]CLinkTCPSSL::DoSSLConnect, SSLTrans_set_alpn_protos Failed, m_pSSLTrans[0x%X], m_socket[%d]",
                    LogPtr(this), LogPtr(pSession), m_socket.Get());
    }
    char szServerName[sizeof(ext.szServerName) + 1];
    CopyText(szServerName, FieldText(ext.szServerName));
    if (szServerName[0] != '\0' && pSession->SSLTrans_set_tlsext_host_name(szServerName) == 0) {
        LogError("CLinkTCPSSL::DoSSLConnect, SSLTrans_set_tlsext_host_name Failed[%s]", szServerName);
    }
    return TRUE;
}

BOOL CLinkTCPSSL::DoSSLConnect()
{
    CSSLTransInterface* const pSession = m_tls.Session();
    const ZRT_SOCKET socket = m_socket.Get();
    if (!pSession->SSLTrans_new()) {
        return Fail(kErrResource,
                    "[0x%X]CLinkTCPSSL::DoSSLConnect, SSLTrans_new Failed, m_pSSLTrans[0x%X], m_socket[%d]",
                    LogPtr(this), LogPtr(pSession), socket);
    }
    if (!ConfigureClient()) {
        return FALSE;
    }
    if (!pSession->SSLTrans_connect_with_timeout(socket, m_dwConncetTimeout)) {
        return Fail(
            kErrTlsHandshake,
            "[0x%X]CLinkTCPSSL::DoSSLConnect, SSLTrans_connect_with_timeout Failed, m_pSSLTrans[0x%X], m_socket[%d], m_dwConncetTimeout[%d]",
            LogPtr(this), LogPtr(pSession), socket, m_dwConncetTimeout);
    }

    const BYTE* pSelected = nullptr;
    DWORD dwSelectedLen = 0;
    pSession->SSLTrans_get0_alpn_selected(&pSelected, &dwSelectedLen);
    m_dwAlpnSelected = pSelected && AsBytes(pSelected, dwSelectedLen) == "h2";

    if (m_struExtParam.byMemoryBIO == 1 && !m_tls.UseMemoryBIO()) {
        return Fail(kErrResource,
                    "[0x%X]CLinkTCPSSL::DoSSLConnect, SSL_BIO_set_read_write Failed, m_pSSLTrans[0x%X], m_socket[%d]",
                    LogPtr(this), LogPtr(pSession), socket);
    }
    m_LinkAsyncIO.SetTls(&m_tls);
    return TRUE;
}

BOOL CLinkTCPSSL::DoSSLAccept()
{
    m_struExtParam.dwSSLVersion = kSSLVersionTLS12;
    m_tls.Reset(Interim_CreateSSLServerEx(kSSLVersionTLS12, FALSE));
    CSSLTransInterface* const pSession = m_tls.Session();
    if (!pSession) {
        return Fail(kErrResource, "[0x%X]CLinkTCPSSL::DoSSLAccept, Interim_CreateSSLServerEx Failed", LogPtr(this));
    }
    pSession->SSLTrans_CTX_set_alpn_select_cb(AlpnSelectCallback, nullptr);
    if (!pSession->SSLTrans_new()) {
        return Fail(kErrResource, "[0x%X]CLinkTCPSSL::DoSSLAccept, SSLTrans_new Failed, m_pSSLTrans[0x%X]",
                    LogPtr(this), LogPtr(pSession));
    }
    Interim_SetSSLUserData(pSession, this);

    const SSL_TRANS_PARAM param = CertificatesOf(m_struExtParam);
    if (!Interim_SetSSLServerParam(pSession, &param, sizeof(param))) {
        return Fail(CoreBase_GetLastError() == kErrCertificate ? kErrCertificate : kErrParameter,
                    "[0x%X]CLinkTCPSSL::DoSSLAccept, Interim_SetSSLServerParam Failed, m_pSSLTrans[0x%X]", LogPtr(this),
                    LogPtr(pSession));
    }
    if (!RunServerHandshake()) {
        return Fail(kErrConnect,
                    "[0x%X]CLinkTCPSSL::DoSSLAccept, SSLTrans_accept Failed, m_pSSLTrans[0x%X], m_socket[%d]",
                    LogPtr(this), LogPtr(pSession), m_socket.Get());
    }
    m_LinkAsyncIO.SetTls(&m_tls);
    return TRUE;
}

BOOL CLinkTCPSSL::RunServerHandshake()
{
    // As a user of the server link's socket, the handshake is cut short when that server link stops.
    std::optional<CSharedSocket::CUse> offered;
    if (CSharedSocket* pOffered = CTcpConnection::OfferedOnThisThread(m_socket.Get())) {
        if (!offered.emplace(*pOffered, CSharedSocket::kHandshake)) {
            return FALSE;
        }
    }
    const DWORD dwTimeout = std::min(RecvTimeout(0), kLongestServerHandshake);
    return m_tls.Session()->SSLTrans_accept_with_timeout(m_socket.Get(), dwTimeout) && m_tls.UseMemoryBIO();
}

int CLinkTCPSSL::AlpnSelectCallback(SSL* pSSL, const BYTE** ppOut, BYTE* pOutLen, const BYTE* pClientList,
                                    unsigned clientListLen, void*)
{
    auto* const pThis = static_cast<CLinkTCPSSL*>(Interim_GetSSLUserData(pSSL));
    if (!pThis) {
        LogError("CLinkTCPSSL::AlpnSelectCallback, pThis == NULL");
        return kSSLAlpnNoAck;
    }
    BYTE* pChosen = nullptr;
    const auto select = [&](const BYTE* pList, DWORD dwLen) {
        return pList && dwLen > 0 &&
               pThis->m_tls.Session()->SSLTrans_select_next_proto(&pChosen, pOutLen, pList, dwLen, pClientList,
                                                                  clientListLen) == kSSLProtocolNegotiated;
    };
    pThis->m_dwAlpnSelected = select(pThis->m_struExtParam.pAlpnProto, pThis->m_struExtParam.dwAlpnProtoLen);
    if (!pThis->m_dwAlpnSelected && !select(kAlpnHttp11, sizeof(kAlpnHttp11))) {
        LogError("[0x%X]CLinkTCPSSL::AlpnSelectCallback, SSLTrans_select_next_proto, Failed", LogPtr(pThis));
        return kSSLAlpnNoAck;
    }
    std::memcpy(pThis->m_byAlpnProtocol, pChosen, *pOutLen);
    *ppOut = pThis->m_byAlpnProtocol;
    return kSSLAlpnAccept;
}

void CLinkTCPSSL::BindMemoryBIO()
{
    const std::lock_guard turn(m_sendTurn);
    m_tls.UseMemoryBIO();
}

int CLinkTCPSSL::SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout)
{
    if (!pBuf) {
        LogError("[0x%X]CLinkTCPSSL::SendData, NULL == pSendBuf, m_socket[%d]", LogPtr(this), m_socket.Get());
        return -1;
    }
    int iSent = -1;
    DWORD dwSysError = ZRT_ENOTCONN;
    if (const std::lock_guard turn(m_sendTurn); m_tls.Session() && !m_bSendBroken) {
        const int iTimeout = SendTimeout(dwTimeout);
        iSent = m_tls.UsesMemoryBIO() ? SendThroughMemory(pBuf, dwLen, iTimeout) : SendOnSocket(pBuf, dwLen, iTimeout);
        dwSysError = ZRT_GetSystemLastError();
        m_bSendBroken = m_tls.UsesMemoryBIO() && iSent != static_cast<int>(dwLen);
    }
    if (iSent != static_cast<int>(dwLen)) {
        ResetWhenClosed();
        Fail(kErrSend, "[0x%X]CLinkTCPSSL::SendData, Failed, iSendLen[%d] != dwSendLen[%d], m_socket[%d], syserror[%d]",
             LogPtr(this), iSent, dwLen, m_socket.Get(), dwSysError);
        ZRT_SetSystemLastError(dwSysError);
    }
    return iSent;
}

int CLinkTCPSSL::SendOnSocket(const BYTE* pBuf, DWORD dwLen, int iTimeout)
{
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kSend);
    return use ? m_tls.Session()->SSLTrans_write_with_timeout(use.Get(), pBuf, static_cast<int>(dwLen), iTimeout) : -1;
}

int CLinkTCPSSL::SendThroughMemory(const BYTE* pBuf, DWORD dwLen, int iTimeout)
{
    const DWORD dwStart = ZRT_GetTimeTick();
    const DWORD dwLongest = std::max(static_cast<DWORD>(iTimeout), kLongestTrickle);
    std::string ciphertext;
    for (DWORD dwDone = 0; dwDone < dwLen;) {
        if (ZRT_GetTimeTick() - dwStart > dwLongest) {
            ZRT_SetSystemLastError(ZRT_ETIMEDOUT);
            return static_cast<int>(dwDone);
        }
        const DWORD dwChunk = std::min(dwLen - dwDone, kEncryptChunk);
        try {
            if (!m_tls.Encrypt(pBuf + dwDone, dwChunk, ciphertext)) {
                LogError(
                    "[0x%X]CLinkTCPSSL::SendData, SSLTrans_write_with_BIO, iSendLenSSL[%d] < 0, m_LinkAsyncIO[0x%X]",
                    LogPtr(this), 0, LogPtr(&m_LinkAsyncIO));
                return -1;
            }
        } catch (const std::bad_alloc&) {
            return FailHandle(
                kErrResource,
                "[0x%X]CLinkTCPSSL::SendData, New pSendBufSSL Failed, nSendBufSSL[%d], m_LinkAsyncIO[0x%X]",
                LogPtr(this), dwChunk, LogPtr(&m_LinkAsyncIO));
        }
        const int iCipherLen = static_cast<int>(ciphertext.size());
        if (!SendCiphertext(ciphertext, iTimeout)) {
            LogError("[0x%X]CLinkTCPSSL::SendData, Failed, iSendLenSSL[%d], m_LinkAsyncIO[0x%X]", LogPtr(this),
                     iCipherLen, LogPtr(&m_LinkAsyncIO));
            return -1;
        }
        LogTagged(kLogTagLink, "[0x%X]CLinkTCPSSL::SendData, iSendLenSSL[%d], m_LinkAsyncIO[0x%X]", LogPtr(this),
                  iCipherLen, LogPtr(&m_LinkAsyncIO));
        dwDone += dwChunk;
    }
    return static_cast<int>(dwLen);
}

bool CLinkTCPSSL::AnswerPeer()
{
    if (!m_sendTurn.TryLockOrAsk()) {
        return true;
    }
    const std::lock_guard turn(m_sendTurn, std::adopt_lock);
    return SendAnswers(AnswerTimeout());
}

int CLinkTCPSSL::AnswerTimeout() const
{
    const int iTimeout = SendTimeout(0);
    return iTimeout < 0 ? kLongestAnswerWait : std::min(iTimeout, kLongestAnswerWait);
}

bool CLinkTCPSSL::SendAnswers(int iTimeout)
{
    if (m_bSendBroken || !m_tls.UsesMemoryBIO()) {
        return !m_bSendBroken;
    }
    std::string ciphertext;
    if (!Interim_DrainSSLOutput(m_tls.Session(), ciphertext)) {
        m_bSendBroken = true;
        return false;
    }
    const int iCipherLen = static_cast<int>(ciphertext.size());
    if (iCipherLen > 0 && !SendCiphertext(ciphertext, iTimeout)) {
        m_bSendBroken = true;
        LogError("[0x%X]CLinkTCPSSL::SendAnswers, Failed, iSendLenSSL[%d], m_socket[%d], syserror[%d]", LogPtr(this),
                 iCipherLen, m_socket.Get(), ZRT_GetSystemLastError());
        return false;
    }
    return true;
}

bool CLinkTCPSSL::SendCiphertext(std::string& ciphertext, int iTimeout)
{
    if (IsAsyncSend()) {
        return m_LinkAsyncIO.SendData(std::move(ciphertext));
    }
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kSend);
    const int iLen = static_cast<int>(ciphertext.size());
    return use && ZRT_Sendn(use.Get(), ciphertext.data(), iLen, static_cast<DWORD>(iTimeout)) == iLen;
}

BOOL CLinkTCPSSL::RecvData(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData)
{
    if (m_bBindSocket) {
        return Fail(kErrWrongState, "[0x%X]CLinkTCPSSL::RecvData, m_bBindSocket is True", LogPtr(this));
    }
    const DWORD dwRet = ReceiveNow(pBuf, dwBufLen, pdwRecvLen, dwTimeout, bReturnOnData, &m_tls);
    if (dwRet != kErrNone && dwRet != kErrRecvTimeout) {
        LogError(
            "[0x%X]CLinkTCPSSL::RecvData, DoRealRecvEx Failed, dwRet[%d], m_socket[%d], m_bCloseSocket[%d], m_bSelect[%d], dwTimeout[%d]",
            LogPtr(this), dwRet, m_socket.Get(), !m_socket.IsOpen(), m_tls.NeedsSocket(), RecvTimeout(dwTimeout));
        return FALSE;
    }
    return TRUE;
}

void CLinkTCPSSL::SendCloseNotify(int iTimeout)
{
    if (m_bSendBroken || !m_tls.UsesMemoryBIO() || !m_socket.IsOpen()) {
        return;
    }
    std::string ciphertext;
    if (!Interim_WriteSSLCloseNotify(m_tls.Session()) || !Interim_DrainSSLOutput(m_tls.Session(), ciphertext)) {
        return;
    }
    const int iCipherLen = static_cast<int>(ciphertext.size());
    if (iCipherLen > 0 && !SendCiphertext(ciphertext, iTimeout)) {
        m_bSendBroken = true;
        LogError("[0x%X]CLinkTCPSSL::SendCloseNotify, Failed, iSendLenSSL[%d], m_socket[%d], syserror[%d]",
                 LogPtr(this), iCipherLen, m_socket.Get(), ZRT_GetSystemLastError());
    }
}

BOOL CLinkTCPSSL::ShutDownSending()
{
    const std::lock_guard turn(m_sendTurn);
    SendCloseNotify(AnswerTimeout());
    return CLinkTCP::ShutDownSending();
}

void CLinkTCPSSL::CloseLink()
{
    LogTagged(kLogTagLink, "[0x%X]CLinkTCPSSL::CloseLink, m_socket[%d], Addr[%s:%d]", LogPtr(this), m_socket.Get(),
              m_szLocalIP, m_wLocalPort);
    if (m_sendTurn.try_lock()) {
        const std::lock_guard turn(m_sendTurn, std::adopt_lock);
        SendCloseNotify(m_bForceClose ? 0 : AnswerTimeout());
    }
    Interim_DetachSSLSocket(m_tls.Session());
    CLinkTCP::CloseLink();
}

BOOL CLinkTCPSSL::GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen)
{
    if (dwParam != GET_LINK_PARAM_ALPN_SELECTED) {
        return CLinkTCP::GetLinkParam(dwParam, lpIn, dwInLen, lpOut, dwOutLen);
    }
    if (!lpOut || dwOutLen != sizeof(m_dwAlpnSelected)) {
        LogError("[0x%X]CLinkTCPSSL::GetLinkParam, Invalid Param, lpOut[0x%X], lpInOutLen[%d]", LogPtr(this),
                 LogPtr(lpOut), dwOutLen);
        return FALSE;
    }
    std::memcpy(lpOut, &m_dwAlpnSelected, sizeof(m_dwAlpnSelected));
    return TRUE;
}

}  // namespace Ostrel
