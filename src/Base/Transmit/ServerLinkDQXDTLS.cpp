/*
 * Serves DTLS clients behind one public datagram socket. The receive thread drops datagrams that
 * cannot belong to a client and gives the rest to a CServerRoute, which calls back to create a
 * connection for a new client, to announce data for a known one and to send bytes out of the
 * public socket. Handshakes and reads run as jobs on a thread pool; decrypted records go to the
 * link's callback. m_peers, under m_csMapLock, holds the clients that SendData and the
 * announcements look up, and dwUnread keeps announcements from piling up jobs. Teardown goes from
 * the jobs to the connections, the router and the context.
 */
#include "src/Base/Transmit/ServerLinkDQXDTLS.h"

#include <algorithm>
#include <new>
#include <string_view>
#include <utility>

#include "runtime/Clock.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/DtlsCookie.h"
#include "src/Base/Transmit/LinkCertificates.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/Logging.h"
#include "ssl/SSLLibraryLock.h"

namespace Ostrel {

namespace {

constexpr int kMaxThreads = 32;
constexpr DWORD kThreadIdleTime = 60000;
constexpr long kSessionCacheOff = 0;

// Slower calls are logged.
constexpr DWORD kSlowRouting = 25;
constexpr DWORD kSlowRead = 1000;

// How often a waiting handshake looks at the stop flag and lets OpenSSL resend a flight.
constexpr DWORD kHandshakeStep = 50;

// A loopback datagram need not have arrived when its send returns, so a reader looks out for it a little longer.
constexpr DWORD kLoopbackDelay = 10;

// How long one client's records are read before the other jobs have their turn.
constexpr DWORD kTurnTime = 20;

// The body is a view into the datagram and is valid only as long as its buffer.
struct DTLS_RECORD {
    BYTE byContentType;
    WORD wVersion;
    WORD wEpoch;
    std::string_view body;
};

// Consumes one record: a header of 1 + 2 + 2 + 6 + 2 = 13 bytes, then as many bytes as the last
// header field says. A record cut short shows in the reader's Ok(), not in the result.
DTLS_RECORD ReadRecord(CByteReader& in)
{
    constexpr size_t kSequenceSize = 6;
    DTLS_RECORD record = {};
    record.byContentType = in.U8();
    record.wVersion = in.U16BE();
    record.wEpoch = in.U16BE();
    in.Skip(kSequenceSize);
    record.body = in.Bytes(in.U16BE());
    return record;
}

// Takes the reader by value, so the caller's copy still stands at the first record. The major
// version alone is compared: 0xFEFF and 0xFEFD both give 0xFE. Epoch 0 means that the record is
// not encrypted yet.
bool BeginsWithClientHello(CByteReader in)
{
    constexpr BYTE kHandshakeRecord = 22;
    constexpr BYTE kDtlsMajorVersion = 0xFE;
    constexpr BYTE kClientHello = 1;
    const DTLS_RECORD record = ReadRecord(in);
    return record.byContentType == kHandshakeRecord && record.wVersion >> 8 == kDtlsMajorVersion &&
           record.wEpoch == 0 && CByteReader(record.body).U8() == kClientHello;
}

// Some OpenSSL releases end the connection over an encrypted record that has no room for the nonce and tag of AES-GCM,
// although anybody can send one. Of a record that is too long or of another version they skip the header alone, and
// take its body for further records. A handshake may begin in another version.
template <typename Test>
bool HoldsSoundRecords(CByteReader in, Test isEstablished)
{
    constexpr WORD kDtls12 = 0xFEFD;
    // 8 bytes of explicit nonce and 16 of tag. An epoch 1 record with a body of 23 bytes is
    // refused, one with 24 passes; the upper limit is 16384 + 24 = 16408.
    constexpr size_t kGcmOverhead = 24;
    constexpr size_t kLongestBody = 16384 + kGcmOverhead;
    bool bOtherVersion = false;
    while (in.Left() > 0) {
        const DTLS_RECORD record = ReadRecord(in);
        if (record.body.size() > kLongestBody || (record.wEpoch != 0 && record.body.size() < kGcmOverhead)) {
            return false;
        }
        bOtherVersion = bOtherVersion || record.wVersion != kDtls12;
    }
    // The test takes the lock of the client table, so it runs only if some record has another
    // version.
    return in.Ok() && !(bOtherVersion && isEstablished());
}

OpenSSLPtr<SSL> NewConnection(SSL_CTX* pCtx)
{
    // SSL_new copies the context's certificate and verify mode, which another link may be setting.
    const CSSLLibraryLock lock;
    return Own(OpenSSL().SSLTrans_new(pCtx, nullptr), OpenSSL().m_fnSSLFree);
}

OpenSSLPtr<BIO> NewDatagramBio(ZRT_SOCKET socket)
{
    // Freeing the BIO leaves the socket open, for it belongs to the router.
    constexpr int kNoClose = 0;
    return Own<BIO>(OpenSSL().SSLTrans_bio_new_dgram(socket, kNoClose),
                    [](BIO* pBio) { OpenSSL().SSLTrans_bio_free(pBio, 0); });
}

}  // namespace

// dwArrival is stamped when the router hands the client over, not when its job begins.
// AcceptClient counts the wait in the queue from it.
CServerLinkDQXDTLS::DTLS_INFO::DTLS_INFO(const ZRT_ADDR_T& clientAddr, ZRT_SOCKET socket, OpenSSLPtr<SSL> pSSL,
                                         OpenSSLPtr<BIO> pBio)
    : address(clientAddr),
      key(ClientKey(clientAddr)),
      sockOut(socket),
      dwArrival(ZRT_GetTimeTick()),
      connection(std::move(pSSL), std::move(pBio))
{}

CServerLinkDQXDTLS::~CServerLinkDQXDTLS()
{
    // The receive thread uses the router and looks up clients, so it ends before ReleaseClients
    // takes both away.
    StopRecvThread();
    ReleaseClients();
}

BOOL CServerLinkDQXDTLS::Start(void* pParam)
{
    // The pool comes first: as soon as the base has started the receive thread, a ClientHello can
    // lead to an accept job. If the base fails to start, ReleaseClients takes the pool down again.
    if (!m_pool.Create(kMaxThreads, kThreadIdleTime, DTLSThreadPoolProcess)) {
        return Fail(kErrResource, "CServerLinkDQXDTLS::Start, ZRT_ThreadPoolFlex_Create Failed, syserror[%d]",
                    ZRT_GetSystemLastError());
    }
    const BOOL bStarted = CServerLinkDQX::Start(pParam);
    if (!bStarted) {
        LogError("CServerLinkDQXDTLS::Start, CServerLinkDQX::Start Failed");
        ReleaseClients();
    }
    DWORD dwVersion = 0;
    // Only logged on failure; the version has no say in whether the link starts.
    if (!OpenSSL().GetOpenSSLVersion(&dwVersion)) {
        LogError("CServerLinkDQXDTLS::Start, GetOpenSSLVersion Failed");
    }
    return bStarted;
}

BOOL CServerLinkDQXDTLS::Stop()
{
    LogDebug("[%d]CServerLinkDQXDTLS::Stop", GetIndex());
    const BOOL bRet = CServerLinkDQX::Stop();
    ReleaseClients();
    return bRet;
}

// The jobs use the connections, and those the router's sockets.
void CServerLinkDQXDTLS::ReleaseClients()
{
    // Set before the pool goes. Await, ServeClient and DeliverRecords test it, so running jobs end
    // soon instead of waiting out a time-out or queueing themselves again.
    m_bStop = true;
    m_pool.Destroy();
    // Done without m_csMapLock, which relies on the jobs, the receive thread and the callers of
    // SendData being finished by now.
    m_peers.fill(nullptr);
    m_pServerRoute.reset();
    DestroySSLCTX();
}

// The context must exist before the router, whose callback makes connections from it. The receive
// thread starts later, in StartSever, and finds all three parts ready. A failure at any step
// undoes whatever was set up.
BOOL CServerLinkDQXDTLS::OpenLink()
{
    m_pServerRoute.reset();
    if (!CreateSSLCTX()) {
        LogError("[%d]CServerLinkDQXDTLS::OpenLink, CreateSSLCTX Failed", GetIndex());
    } else if (OpenPublicSocket() && StartRouter()) {
        LogDebug("[%d]CServerLinkDQXDTLS::Start, SUCC, m_pServerRoute[0x%X]", GetIndex(), LogPtr(m_pServerRoute.get()));
        return TRUE;
    }
    CloseLink();
    m_pServerRoute.reset();
    DestroySSLCTX();
    LogDebug("[%d]CServerLinkDQXDTLS::Start, Start Failed", GetIndex());
    return FALSE;
}

BOOL CServerLinkDQXDTLS::CreateSSLCTX()
{
    // The context is the whole process's: no other link may make a connection from it while it is half set up.
    const CSSLLibraryLock lock;
    const LINK_EXT_PARAM& block = m_struExtParam;
    m_pSession.reset(Interim_CreateSSLServerEx(block.dwSSLVersion, TRUE));
    if (!m_pSession) {
        return Fail(kErrResource,
                    "[%d]CServerLinkDQXDTLS::CreateSSLCTX, Interim_CreateSSLServerEx Failed, dwSSLVersion[%d]",
                    GetIndex(), block.dwSSLVersion);
    }
    // OpenSSL keeps no sessions in a server-side cache for this context.
    m_pSession->SSLTrans_CTX_ctrl(kSSLCtrlSetSessionCacheMode, kSessionCacheOff, nullptr);

    // Verify mode 1 is refused for want of a CA. It has to be, for the flags below admit a client without a
    // certificate.
    SSL_TRANS_PARAM param = CertificatesOf(block);
    param.pCACertificateFile = nullptr;
    if (!Interim_SetSSLServerParam(m_pSession.get(), &param, sizeof(param))) {
        // Asked before DestroySSLCTX, which might change the last error. A refused certificate
        // file keeps its own error code, and other refusals are reported as a wrong parameter.
        const bool bFileRefused = GetCoreGlobalCtrl()->GetLastError() == kErrCertificate;
        if (bFileRefused) {
            LogError("[%d]CServerLinkDQXDTLS::CreateSSLCTX, Interim_SetSSLServerParam Failed", GetIndex());
        }
        DestroySSLCTX();
        return Fail(bFileRefused ? kErrCertificate : kErrParameter,
                    "[%d]CServerLinkDQXDTLS::CreateSSLCTX, Failed, dwCertError[%d]", GetIndex(),
                    bFileRefused ? kErrCertificate : kErrNone);
    }
    m_pSession->SSLTrans_CTX_set_verify(kSSLVerifyPeer | kSSLVerifyClientOnce, DTLSVerifyCallback);
    m_pSession->SSLTrans_CTX_ctrl(kSSLCtrlSetReadAhead, 1, nullptr);
    // Listen needs both callbacks: one makes the cookie that is sent to a new client, the other
    // checks it when the client repeats its hello. A client with a forged source address never
    // sees the cookie and gets no further.
    m_pSession->SSLTrans_CTX_set_cookie_generate_cb(GenerateCookie);
    m_pSession->SSLTrans_CTX_set_cookie_verify_cb(VerifyCookie);
    return TRUE;
}

BOOL CServerLinkDQXDTLS::DestroySSLCTX()
{
    m_pSession.reset();
    return TRUE;
}

int CServerLinkDQXDTLS::DTLSVerifyCallback(int iPreverified, X509_STORE_CTX*)
{
    // Leaves OpenSSL's verdict on a presented certificate as it is. Returning 1 here would accept
    // any certificate.
    return iPreverified;
}

BOOL CServerLinkDQXDTLS::OpenPublicSocket()
{
    if (!CreateSocket()) {
        LogError("[%d]CServerLinkDQXDTLS::OpenLink, CreateSocket Failed", GetIndex());
        return FALSE;
    }
    ZRT_ADDR_T local = {};
    if (!GetLocalAddress(&local)) {
        LogError("[%d]CServerLinkDQXDTLS::OpenLink, GetLocalAddress Failed", GetIndex());
        return FALSE;
    }
    // Has to come before the bind, which is where the option counts.
    ZRT_SetReuseAddr(m_socket.Get(), TRUE);
    if (ZRT_Bind(m_socket.Get(), &local) != 0) {
        return Fail(kErrBind, "[%d]CServerLinkDQXDTLS::OpenLink, ZRT_Bind Failed, syserror[%d], m_socket[%d]",
                    GetIndex(), ZRT_GetSystemLastError(), m_socket.Get());
    }
    return TRUE;
}

BOOL CServerLinkDQXDTLS::StartRouter()
try {
    m_pServerRoute = std::make_unique<CServerRoute>();
    // The router hands the last member back as pUserData, from which the static functions recover
    // the link.
    const SERVER_ROUTE_MSG callbacks = {ServerDTLSCreate, SendServerDTLSDataStatic, PostDataToDTLSStatic, this};
    return m_pServerRoute->Start(&callbacks);
} catch (const std::bad_alloc&) {
    return Fail(kErrResource, "[%d]CServerLinkDQXDTLS::Start, New m_pServerRoute Failed, size[%d]", GetIndex(),
                static_cast<int>(sizeof(CServerRoute)));
}

void CServerLinkDQXDTLS::RecvData()
{
    ReceiveUntilStopped(
        [this](BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from) { RouteDatagram(pData, dwLen, from); });
}

void CServerLinkDQXDTLS::LogRecvEvent(RecvEvent event, int iResult)
{
    const DWORD dwError = ZRT_GetSystemLastError();
    switch (event) {
    case RecvEvent::kNoSocket:
        return LogError("[%d]CServerLinkDQXDTLS::RecData, Invalid m_socket[%d]", GetIndex(), m_socket.Get());
    case RecvEvent::kSelectFailed:
        return LogError(
            "[%d]CServerLinkDQXDTLS::RecData, ZRT_Select Failed, m_socket[%d], syserror[%d], iSelectLen[%d]",
            GetIndex(), m_socket.Get(), dwError, iResult);
    case RecvEvent::kRecvFailed:
    case RecvEvent::kEmptyDatagram:
        return LogError(
            "[%d]CServerLinkDQXDTLS::RecData, ZRT_RecvFrom Failed, iRecvlen[%d], m_socket[%d], syserror[%d], iSelectLen[%d]",
            GetIndex(), iResult, m_socket.Get(), dwError, 1);
    case RecvEvent::kExit:
        return LogDebug("[%d]CServerLinkDQXDTLS::RecData, Exit", GetIndex());
    case RecvEvent::kTimeout:
        return;
    }
}

void CServerLinkDQXDTLS::RouteDatagram(const BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from)
try {
    // A route costs two sockets and, for a while, a thread. Nothing but a ClientHello can lead anywhere.
    const CByteReader in(pData, dwLen);
    // The cheap look at the bytes comes first, and the router is asked only about other datagrams.
    // A ClientHello passes even without a route, since it is what creates one.
    if (!BeginsWithClientHello(in) && !m_pServerRoute->HasRoute(ClientKey(from))) {
        return;
    }
    if (!HoldsSoundRecords(in, [&] { return GetDtlsInfo(ClientKey(from)) != nullptr; })) {
        return;
    }
    const DWORD dwStart = ZRT_GetTimeTick();
    m_pServerRoute->ProcessRecvedClientData(pData, dwLen, &from);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // is 0x20, so 32 ms, which is above 25 and logged.
    if (const DWORD dwSpent = ZRT_GetTimeTick() - dwStart; dwSpent > kSlowRouting) {
        LogError("[%d]CServerLinkDQXDTLS::RecData, ProcessRecvedClientData, Coast[%d]ms", GetIndex(), dwSpent);
    }
} catch (const std::bad_alloc&) {
    // It costs this datagram, not the thread.
}

BOOL CServerLinkDQXDTLS::ServerDTLSCreate(void* pUserData, ZRT_SOCKET sockOut, const ZRT_ADDR_T* pClientAddr)
{
    if (!pUserData) {
        LogError("CServerLinkDQXDTLS::ServerDTLSCreate, NULL == pUserdata");
        return FALSE;
    }
    return static_cast<CServerLinkDQXDTLS*>(pUserData)->CreateServerDTLSLocal(sockOut, pClientAddr);
}

// Makes the connection and queues its handshake, without waiting for it, as the caller's thread
// has other datagrams to route. On each failure the smart pointers free what was made so far, and
// FALSE tells the router.
BOOL CServerLinkDQXDTLS::CreateServerDTLSLocal(ZRT_SOCKET sockOut, const ZRT_ADDR_T* pClientAddr)
try {
    OpenSSLPtr<BIO> pBio = NewDatagramBio(sockOut);
    if (!pBio) {
        LogError("[%d]CServerLinkDQXDTLS::CreateServerDTLSLocal, SSLTrans_bio_new_dgram Failed, routeOut[%d]",
                 GetIndex(), sockOut);
        return FALSE;
    }
    OpenSSLPtr<SSL> pSSL = NewConnection(m_pSession->SSLTrans_GetSSLCtx());
    if (!pSSL) {
        LogError("[%d]CServerLinkDQXDTLS::CreateServerDTLSLocal, SSLTrans_new Failed", GetIndex());
        return FALSE;
    }
    // Shared between the queued job, the table and whoever looked the client up, so a connection
    // in use outlives its removal from the table. It enters the table only in AcceptClient.
    const auto pPeer = std::make_shared<DTLS_INFO>(*pClientAddr, sockOut, std::move(pSSL), std::move(pBio));
    LogDebug("[%d]CServerLinkDQXDTLS::CreateServerDTLSLocal, pSSL[0x%X], Addr[%s]", GetIndex(),
             pPeer->connection.LogID(), pPeer->key.c_str());
    if (!m_pool.Post({this, INTER_DTLS_LINK_MSG::kAccept, pPeer})) {
        LogError("[%d]CServerLinkDQXDTLS::CreateServerDTLSLocal, ZRT_ThreadPoolFlex_Work Failed, syserror[%d]",
                 GetIndex(), ZRT_GetSystemLastError());
        return FALSE;
    }
    return TRUE;
} catch (const std::bad_alloc&) {
    LogError("[%d]CServerLinkDQXDTLS::CreateServerDTLSLocal, New pInterDTLSLinkMsg Failed, size[%d]", GetIndex(),
             static_cast<int>(sizeof(INTER_DTLS_LINK_MSG)));
    return FALSE;
}

BOOL CServerLinkDQXDTLS::PostDataToDTLSStatic(void* pUserData, const ZRT_ADDR_T* pClientAddr)
{
    if (!pUserData) {
        LogDebug("CServerLinkDQXDTLS::PostDataToDTLSStatic, NULL == pUserdata");
        return FALSE;
    }
    auto& link = *static_cast<CServerLinkDQXDTLS*>(pUserData);
    // Finds established clients only. During a handshake this returns FALSE, and the accept job
    // reads what came in meanwhile.
    const PeerPtr pPeer = link.GetDtlsInfo(ClientKey(*pClientAddr));
    if (!pPeer) {
        LogError("[%d]CServerLinkDQXDTLS::PostDataToDTLSStatic, GetDtlsInfo Failed", link.GetIndex());
        return FALSE;
    }
    // Only the step from 0 to 1 posts a job; later announcements just count. With three before the
    // job runs, one job is queued and dwUnread is 3. ServeClient subtracts the 3 it saw, and a
    // remainder tells it that more came while it was reading.
    if (pPeer->dwUnread++ > 0 || link.PostDataJob(pPeer)) {
        return TRUE;
    }
    // Left above 0 without a job, the count would stop later announcements from posting one, and
    // the client would not be read again.
    pPeer->dwUnread = 0;
    return FALSE;
}

bool CServerLinkDQXDTLS::PostDataJob(const PeerPtr& pPeer)
try {
    if (m_pool.Post({this, INTER_DTLS_LINK_MSG::kData, pPeer})) {
        return true;
    }
    // A pool that refuses work while the link stops is expected, so that is not logged.
    if (!m_bStop) {
        LogError("[%d]CServerLinkDQXDTLS::PostDataToDTLSStatic, ZRT_ThreadPoolFlex_Work Failed, syserror[%d]",
                 GetIndex(), ZRT_GetSystemLastError());
    }
    return false;
} catch (const std::bad_alloc&) {
    LogError("[%d]CServerLinkDQXDTLS::PostDataToDTLSStatic, New pInterDTLSLinkMsg Failed", GetIndex());
    return false;
}

BOOL CServerLinkDQXDTLS::SendServerDTLSDataStatic(void* pUserData, const BYTE* pBuf, DWORD dwLen,
                                                  const ZRT_ADDR_T* pClientAddr)
{
    if (!pUserData) {
        LogDebug("SendServerDTLSDataStatic pUserdata is null");
        return FALSE;
    }
    auto& link = *static_cast<CServerLinkDQXDTLS*>(pUserData);
    if (!link.m_socket.IsOpen()) {
        return FALSE;  // the link is stopping
    }
    // Sent from the public socket, so that the client gets its answers from the address it wrote
    // to.
    return link.SendTo(pBuf, dwLen, *pClientAddr) >= 0 ||
           Fail(kErrSend,
                "[%d]CServerLinkDQXDTLS::SendServerDTLSDataStatic, ZRT_SendTo Failed, iBuCount[%d], syserror[%d]",
                link.GetIndex(), dwLen, ZRT_GetSystemLastError());
}

int CServerLinkDQXDTLS::SendData(const SERVER_LINK_SEND* pSend)
{
    if (!m_socket.IsOpen()) {
        LogError("[%d]CServerLinkDQX::SendData, Invalid m_socket[%d]", GetIndex(), m_socket.Get());
        return -1;
    }
    // Clients are told apart by address and port alone. An unknown one, or one still in its
    // handshake, gives -1. The shared pointer keeps the connection alive if a job retires the
    // client during the write.
    const PeerPtr pPeer = GetDtlsInfo(ClientKey(PeerText(*pSend), pSend->wPeerPort));
    const int iSent = pPeer ? pPeer->connection.Write(pSend->pData, static_cast<int>(pSend->dwDataLen)).iResult : -1;
    if (iSent < 0) {
        Fail(kErrSend, "[%d]CServerLinkDQX::SendData, Failed, syserror[%d], m_socket[%d], Addr[%s:%d]", GetIndex(),
             ZRT_GetSystemLastError(), m_socket.Get(), PeerText(*pSend), pSend->wPeerPort);
    }
    return iSent;
}

void CServerLinkDQXDTLS::DTLSThreadPoolProcess(INTER_DTLS_LINK_MSG* pMsg)
{
    if (!pMsg) {
        return LogDebug("CServerLinkDQXDTLS::DTLSThreadPoolProcess, NULL == Param");
    }
    if (!pMsg->pServer) {
        return LogDebug("CServerLinkDQXDTLS::DTLSThreadPoolProcess, NULL == pServer");
    }
    // Records that came on the heels of the handshake were announced to nobody, so the accept job reads too.
    if (pMsg->kind == INTER_DTLS_LINK_MSG::kData || pMsg->pServer->AcceptClient(pMsg->pPeer)) {
        pMsg->pServer->ServeClient(pMsg->pPeer);
    } else {
        pMsg->pServer->Retire(pMsg->pPeer, false);
    }
}

bool CServerLinkDQXDTLS::AcceptClient(const PeerPtr& pPeer)
{
    const char* const pKey = pPeer->key.c_str();
    const unsigned ssl = pPeer->connection.LogID();
    const DWORD dwThread = ZRT_Thread_GetSelfId();
    LogDebug("CServerLinkDQXDTLS::DTLSThreadPoolProcess, Accept & Listen In, Addr[%s], TID[%d]", pKey, dwThread);
    // The slot is taken before the handshake, so a full table turns a client away before any of
    // that work. The entry stays invisible to GetDtlsInfo until bEstablished is set.
    if (!GetFreeDtlsInfo(pPeer)) {
        LogDebug("CServerLinkDQXDTLS::DTLSThreadPoolProcess, pDtlsInfo == NULL, Addr[%s]", pKey);
        return false;
    }

    // The time in the queue counts, so that a backlog of silent clients clears all at once.
    DWORD dwStart = ZRT_GetTimeTick();
    const auto listened = Await(*pPeer, &CDtlsConnection::Listen, pPeer->dwArrival);
    if (!listened.Done() && !m_bStop) {
        LogError(
            "[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, DTLS_CTRL_LISTEN Failed, nSSLErrorCode[%d], ssl[0x%X], Addr[%s], TID[%d]",
            GetIndex(), listened.iError, ssl, pKey, dwThread);
    }
    LogDebug(
        "[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, DTLS_CTRL_LISTEN, Coast[%d]ms, ssl[0x%X], Addr[%s], TID[%d]",
        GetIndex(), ZRT_GetTimeTick() - dwStart, ssl, pKey, dwThread);
    if (!listened.Done()) {
        return false;
    }

    dwStart = ZRT_GetTimeTick();
    // The handshake proper gets a full time-out of its own, whatever the queue and Listen have
    // used up.
    const auto accepted = Await(*pPeer, &CDtlsConnection::Accept, dwStart);
    // Comes before the result is judged: a link that is stopping gives up even a completed
    // handshake, and logs no failure.
    if (m_bStop) {
        return false;
    }
    LogDebug(
        "[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, SSLTrans_accept, Coast[%d]ms, ssl[0x%X], Addr[%s], TID[%d]",
        GetIndex(), ZRT_GetTimeTick() - dwStart, ssl, pKey, dwThread);
    if (!accepted.Done()) {
        LogError(
            "[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, SSLTrans_accept Failed, nSSLErrorCode[%d], Addr[%s], ssl[0x%X], TID[%d]",
            GetIndex(), accepted.iError, pKey, ssl, dwThread);
        return false;
    }
    // Set last, because from here on other threads can find the client: SendData writes to it,
    // announcements post data jobs, and RouteDatagram refuses records of another version from it.
    pPeer->bEstablished = true;
    LogDebug("[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, Accept SUCC, {Addr[%s], ssl[0x%X]}, TID[%d]", GetIndex(),
             pKey, ssl, dwThread);
    return true;
}

// Repeats a step until it is done or has failed, the receive time-out has passed since dwStart, or the link stops.
CDtlsConnection::RESULT CServerLinkDQXDTLS::Await(DTLS_INFO& peer, CDtlsConnection::RESULT (CDtlsConnection::*fnStep)(),
                                                  DWORD dwStart)
{
    for (;;) {
        // The step runs before the clock is looked at, so a client whose time ran out in the queue
        // still gets one try.
        const auto result = (peer.connection.*fnStep)();
        if (!result.WouldBlock() || m_bStop || ZRT_GetTimeTick() - dwStart >= m_dwRecTimeOut) {
            return result;
        }
        // Returns early when something arrives. The limit keeps m_bStop and the time-out in view
        // even if the client is silent.
        ZRT_WaitReadable(peer.sockOut, kHandshakeStep);
    }
}

// A client that has more to say goes to the back of the queue. Were it to keep its thread, as many busy clients as
// there are threads would shut all others out.
void CServerLinkDQXDTLS::ServeClient(const PeerPtr& pPeer)
{
    do {
        // Must be read before the records are. Taken afterwards, it could include a datagram that
        // came after the last read, and that one would be written off unread.
        const DWORD dwUnread = pPeer->dwUnread;
        const TurnEnd end = DeliverRecords(pPeer);
        // After kTimeUp nothing is subtracted, so announcements already counted keep further ones
        // from posting a second job beside the one queued below.
        if (end == TurnEnd::kOver || (end == TurnEnd::kDrained && (pPeer->dwUnread -= dwUnread) == 0)) {
            return;
        }
    } while (!PostDataJob(pPeer) && !m_bStop);
}

CServerLinkDQXDTLS::TurnEnd CServerLinkDQXDTLS::DeliverRecords(const PeerPtr& pPeer)
{
    const CoreArrayPtr pRecvBuffer = NewCoreArray(kMaxDatagram);
    if (!pRecvBuffer) {
        LogError("[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, New pRecvBuffer Failed", GetIndex());
        // Counts as drained, so the job ends rather than retrying at once. The records wait in the
        // socket for the next announcement.
        return TurnEnd::kDrained;
    }
    const DWORD dwTurnStart = ZRT_GetTimeTick();
    for (DWORD dwStart = dwTurnStart; !m_bStop; dwStart = ZRT_GetTimeTick()) {
        // Looked at between reads only, so a slow callback can stretch a turn. A turn begun at
        // tick 1000 may still start a read at 1019, but not at 1020.
        if (dwStart - dwTurnStart >= kTurnTime) {
            return TurnEnd::kTimeUp;
        }
        const auto read = pPeer->connection.Read(pRecvBuffer.get(), kMaxDatagram);
        if (const DWORD dwSpent = ZRT_GetTimeTick() - dwStart; dwSpent > kSlowRead) {
            LogDebug("[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, SSLTrans_read Coast[%d]ms, ssl[0x%X], TID[%d]",
                     GetIndex(), dwSpent, pPeer->connection.LogID(), ZRT_Thread_GetSelfId());
        }
        if (read.Done()) {
            // The address is the client's own, not the router's, so the callback can answer by
            // passing it to SendData.
            Deliver(ENUM_DATA_KIND_DQX, m_iOwnHandle, pRecvBuffer.get(), read.iResult, pPeer->address);
        } else if (!read.WouldBlock()) {
            LogError(
                "[%d]CServerLinkDQXDTLS::DTLSThreadPoolProcess, SSLTrans_read Failed, nSSLErrorCode[%d], ssl[0x%X]",
                GetIndex(), read.iError, pPeer->connection.LogID());
            // Zero return means that the client closed the connection in good order, so it is
            // notified in turn. After other errors OpenSSL does not allow a regular shutdown.
            Retire(pPeer, read.iError == kSSLErrorZeroReturn);
            return TurnEnd::kOver;
        } else if (ZRT_WaitReadable(pPeer->sockOut, kLoopbackDelay) <= 0) {
            return TurnEnd::kDrained;
        }
    }
    // Reached only when the link is stopping. kOver keeps ServeClient from queueing another job.
    return TurnEnd::kOver;
}

void CServerLinkDQXDTLS::Retire(const PeerPtr& pPeer, bool bNotify)
{
    {
        // The client leaves the table first, so no new lookup returns a connection that is being
        // closed. The lock is let go before Close and RetireRoute, so other lookups need not wait
        // for them. A client that never got a slot matches nothing here.
        const std::lock_guard lock(m_csMapLock);
        std::replace(m_peers.begin(), m_peers.end(), pPeer, PeerPtr());
    }
    pPeer->connection.Close(bNotify);
    // Comes after Close, which may still send its message through the route's socket.
    m_pServerRoute->RetireRoute(pPeer->key);
}

bool CServerLinkDQXDTLS::GetFreeDtlsInfo(const PeerPtr& pPeer)
{
    const std::lock_guard lock(m_csMapLock);
    // An empty pointer marks a free slot; Retire puts one back.
    const auto slot = std::find(m_peers.begin(), m_peers.end(), nullptr);
    if (slot == m_peers.end()) {
        return false;
    }
    *slot = pPeer;
    return true;
}

CServerLinkDQXDTLS::PeerPtr CServerLinkDQXDTLS::GetDtlsInfo(const std::string& key)
{
    std::unique_lock lock(m_csMapLock);
    for (const PeerPtr& pPeer : m_peers) {
        if (pPeer && pPeer->bEstablished && pPeer->key == key) {
            // The copy is made under the lock, so the caller owns a share before Retire can drop
            // the table's.
            return pPeer;
        }
    }
    lock.unlock();
    LogDebug("CServerLinkDQXDTLS::GetDtlsInfo, pRet == NULL");
    return nullptr;
}

}  // namespace Ostrel
