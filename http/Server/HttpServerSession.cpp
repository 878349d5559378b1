/*
 * Runs one accepted connection from its socket to the report of its end. Received bytes go to the
 * parser, whose callback reaches the caller through CallBackMsg; the caller's settings gather in a
 * reply that ShortLinkExchange sends. An end seen while receiving is only noted, in
 * m_byExceptionCallState or in the timeout count, and DoExchange on the timer proxy makes the
 * final message of it. Receiving, sending and timer threads meet in that state, so an end is noted
 * and claimed by compare-and-exchange. HTTP/2 connections branch off wherever IsHttp2 holds.
 */
#include "http/Server/HttpServerSession.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "runtime/Base.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"

using namespace Ostrel;

namespace Pellam {
namespace {

// Used both as the size given to StartRecvThread and as the argument of the parser's BodyRoom, so
// a change affects both.
constexpr DWORD kRecvBufferSize = 32768;
constexpr DWORD kCloseAckWait = 3000;
constexpr DWORD kMinAddressBuffer = 48;
constexpr DWORD kMaxReplyBoundaryLen = 128;

}  // namespace

BOOL CHttpServerSession::Start(void* pParam)
{
    const auto& param = *static_cast<const HTTP_CONNECTION_PARAM*>(pParam);
    // The pass is taken before anything else is set up, and a gate that refuses it ends the start
    // here. Without a gate there is nothing to ask.
    if (param.pListenerGate && !m_listenerPass.emplace(*param.pListenerGate)) {
        return Fail(kErrWrongState);
    }
    if (param.dwProtocolMode == kProtocolModeHttp1Only) {
        m_protocol = Protocol::Http1Only;
    }
    m_bHttps = param.bHttps;
    // The callback, its user data and the TLS flag must be set before CreateLink, which reads the
    // flag and may already report a failed setup through the callback.
    m_fnCB = param.fnCB;
    m_pUserData = param.pUserData;
    m_iListenHandle = param.iListenHandle;
    m_dwSendTimeOut = param.dwSendTimeOut;
    // A limit given by the caller wins; otherwise it is the number of whole timer intervals in the
    // receive timeout, so two and a half intervals give 2. It is at least 1, because EndReceiving
    // and EndAfterReply subtract 1 from it and an unsigned 0 would wrap.
    m_dwLimitCnt = param.byTimeOutLimitCnt ? param.byTimeOutLimitCnt
                                           : std::max<DWORD>(param.dwRecvTimeOut / kDefaultTimerInterval, 1);
    m_parser.SetCallBack(HTTPClientReqParseCB, this);
    m_parser.SetMaxContentLen(param.dwMaxBodyLen ? param.dwMaxBodyLen : kMaxBodyLen);
    m_parser.SetURLFilterList(param.pURLFilterList);

    if (!CreateLink(param)) {
        LogError("[%d]CHttpServerSession::Start, CreateLink Failed, iListenHandle[%d]", GetIndex(), m_iListenHandle);
        return FALSE;
    }
    ChooseProtocolByAlpn();

    // Receiving begins last: once a request may have been reported, the connection must not fail to start.
    CScopeExit giveSocketBack([this] {
        // Runs when one of the two steps below fails, and not after Dismiss. A failed CreateLink
        // has returned before this guard exists.
        m_LongCtrl.RestSocketByNoClose();
        m_LongCtrl.SetLinkForceClose();
    });
    if (!RegisterToHeartbeatProxy(param.iTimerProxy)) {
        LogError("[%d]CHttpServerSession::Start, RegisterToHeartbeatProxy Failed, Error[%d], sock[%d]", GetIndex(),
                 CoreBase_GetLastError(), param.socket);
        return FALSE;
    }
    if (!StartReceiving()) {
        LogError("[%d]CHttpServerSession::Start, Failed, Error[%d], sock[%d]", GetIndex(), CoreBase_GetLastError(),
                 param.socket);
        return FALSE;
    }
    giveSocketBack.Dismiss();
    // DoExchange does nothing until this is set, so a report asked for during the start is lost.
    // That is why the state is looked at once more below; if an end is then announced twice,
    // ClaimReport still lets only one message through.
    m_bStarted = true;
    // An end noted until now came too early to be heard. One that waits for a reply is reported once that is out.
    if (const ExceptionState state = m_byExceptionCallState;
        state == EXCEPTION_STATE_IDLE_END || (state == EXCEPTION_STATE_CUSTOM_CLOSE && !m_parser.CanSendData())) {
        ReportSoon();
    }
    return TRUE;
}

BOOL CHttpServerSession::CreateLink(const HTTP_CONNECTION_PARAM& param)
{
    LINK_CREATE_COND cond = {};
    cond.enumLinkType = m_bHttps ? ENUM_LINK_SSL : ENUM_LINK_TCP;
    cond.dwServerMode = ENUM_SERVER_TCP;
    cond.socket = param.socket;
    cond.dwRecvTimeout = param.dwRecvTimeOut;
    cond.dwSendTimeout = param.dwSendTimeOut;
    cond.struExtParam = param.struTls;
    cond.struExtParam.byLinkMode = LINK_MODE_SESSION;
    cond.struExtParam.bySyncSend = 1;
    cond.struExtParam.dwCloseAckWait = kCloseAckWait;
    cond.struExtParam.byMemoryBIO = 1;
    // HTTP/2 is offered only over TLS, and not when the listener has restricted the connection to
    // HTTP/1.
    if (m_bHttps && m_protocol != Protocol::Http1Only) {
        cond.struExtParam.pAlpnProto = kAlpnH2;
        cond.struExtParam.dwAlpnProtoLen = sizeof(kAlpnH2);
    }
    if (m_LongCtrl.CreateGeneralLink(&cond, TRUE)) {
        return TRUE;
    }
    // Saved because the logging and the callback below may change the last error; Fail puts it
    // back for the caller.
    const DWORD dwError = CoreBase_GetLastError();
    LogError("[%d]CHttpServerSession::CreateLink, CreateGeneralLink Failed, Error[%d]", GetIndex(), dwError);
    // Only a certificate error is told to the callback. Other failures show in the result of Start
    // alone.
    if (dwError == kErrCertificate) {
        CallBackMsg(ENUM_HTTP_MSG_SETUP_FAILED);
    }
    return Fail(dwError);
}

void CHttpServerSession::ChooseProtocolByAlpn()
{
    DWORD dwSelected = 0;
    if (m_bHttps && m_protocol != Protocol::Http1Only &&
        m_LongCtrl.GetLinkParam(GET_LINK_PARAM_ALPN_SELECTED, nullptr, 0, &dwSelected, sizeof(dwSelected))) {
        // An answer of 1 means HTTP/2, and any other settles the connection on HTTP/1. Without
        // TLS, or when the link cannot answer, the protocol stays as it was, so a later upgrade
        // remains possible.
        m_protocol = dwSelected == 1 ? Protocol::Http2 : Protocol::Http1Only;
        LogDebug("[%d]CHttpServerSession::Start, GET_LINK_PARAM_ALPN_SELECTED, dwAlpnSelected[%d]", GetIndex(),
                 dwSelected);
    }
}

BOOL CHttpServerSession::RegisterToHeartbeatProxy(int iProxyID)
{
    // The table index also names the timer slot; ReportSoon and Release pass the same number.
    const TIMER_PROXY_MEMBER member = {static_cast<DWORD>(GetIndex()), this, HeartbeatProxy};
    if (!CoreBase_RigisterTimerProxy(iProxyID, &member)) {
        LogError("[%d]CHttpServerSession::RegisterToHeartbeatProxy, CoreBase_RigisterTimerProxy FAILED, Error[%d]",
                 GetIndex(), CoreBase_GetLastError());
        return FALSE;
    }
    // Stored only after the registration succeeded, so that Release does not unregister a slot
    // that was never taken.
    m_iProxyID = iProxyID;
    return TRUE;
}

BOOL CHttpServerSession::StartReceiving()
{
    // The chain stops at the first step that fails, so the thread is not resumed while its
    // callback is still disabled.
    return m_LongCtrl.StartRecvThread(ProHttpDataCBStatic, this, kRecvBufferSize) &&
           m_LongCtrl.EnableRecvCallBack(TRUE) && m_LongCtrl.ResumeRecvThread(TRUE);
}

BOOL CHttpServerSession::Stop()
{
    Release();
    return TRUE;
}

void CHttpServerSession::Release()
{
    // The state comes first: a tick or a parsed request that runs during the stop finds it and no
    // longer calls the caller back.
    m_byExceptionCallState = EXCEPTION_STATE_REPORTED;
    // The exchange hands the proxy's id to one call only, so a second Release does not unregister
    // again.
    if (const int iProxyID = m_iProxyID.exchange(SDK_INVALID_ID); iProxyID != SDK_INVALID_ID) {
        CoreBase_UnRigisterTimerProxy(iProxyID, GetIndex());
    }
    if (m_LongCtrl.HasCreateLink()) {
        m_LongCtrl.Stop();
    }
}

// Whether a link delivers from its own thread or from the queue decides which status means what.
bool CHttpServerSession::Received::IsPeerClose() const
{
    // Bytes that did arrive are never taken for a close. Without bytes, a status of
    // kErrSocketClosed is enough, and so is a system error of 0 or a connection reset under
    // another status.
    return bytes.empty() && (dwStatus == kErrSocketClosed || dwSysError == 0 || dwSysError == ZRT_ECONNRESET);
}

BOOL CHttpServerSession::ProHttpDataCBStatic(void* pUserData, BYTE* pBuf, DWORD dwLen, DWORD dwStatus)
{
    // The system error is read before anything else, since parsing or logging may replace it.
    const Received received = {AsBytes(pBuf, dwLen), dwStatus, ZRT_GetSystemLastError()};
    auto& session = *static_cast<CHttpServerSession*>(pUserData);
    // Kept for DoExchange, which chooses the kind of its timeout message by it.
    session.m_dwLastStats = dwStatus;
    try {
        return session.IsHttp2() ? session.ProH2DataCB(received) : session.ProHttpDataCB(received);
    } catch (const std::exception&) {
        LogError("[%d]CHttpServerSession::ProHttpDataCB, exception!!", session.GetIndex());
        // Makes DoExchange report a request that was too large rather than a timeout. The
        // exception itself must not pass into the link that made this call.
        session.m_dwLastStats = kErrResource;
        session.EndReceiving(received);
        return FALSE;
    }
}

BOOL CHttpServerSession::ProHttpDataCB(const Received& received)
{
    if (m_parser.HadLastRequest()) {
        return DrainAfterLastRequest(received);
    }
    // Silence is not counted here; the ticks in DoExchange do that. FALSE is returned only after
    // an end was noted or receiving was ended.
    if (received.dwStatus == kErrRecvTimeout) {
        OfferBodyRoom();
        return TRUE;
    }
    if (received.dwStatus == kErrNone && m_parser.NeedsData()) {
        // Bytes that the parser is waiting for start the count anew, so the limit is reached only
        // by ticks without such data between them.
        m_dwRecvTimeOutCnt = 0;
        if (m_parser.WriteData(received.bytes)) {
            OfferBodyRoom();
            return TRUE;
        }
        // The parser's reason replaces the link's status, which reported no error. DoExchange
        // needs it to tell a request that did not fit from one that merely stopped.
        m_dwLastStats = CoreBase_GetLastError();
    }
    // Nothing arrived and the parser holds no part of a head, so the end fell between requests and
    // need not wait for a tick.
    if (received.bytes.empty() && !m_parser.HasHeadBytes()) {
        NoteEnd(EXCEPTION_STATE_IDLE_END, Report::kNow);
        return FALSE;
    }
    EndReceiving(received);
    return FALSE;
}

// What a peer sends after the request that asked for the end is dropped, not left unread: closing a socket with
// unread bytes would reset the connection, and the peer might lose the reply. Its own close, or any failure, ends it,
// at once when the reply is out.
BOOL CHttpServerSession::DrainAfterLastRequest(const Received& received)
{
    // An empty delivery without an error is no data to drop; it goes on below as an end.
    if (received.dwStatus == kErrRecvTimeout || (received.dwStatus == kErrNone && !received.bytes.empty())) {
        return TRUE;
    }
    if (m_parser.CanSendData()) {
        EndReceiving(received);
    } else {
        NoteEnd(EXCEPTION_STATE_IDLE_END, Report::kNow);
    }
    return FALSE;
}

// A large body is received where it is gathered rather than copied there from the link's buffer.
void CHttpServerSession::OfferBodyRoom()
{
    if (const auto room = m_parser.BodyRoom(kRecvBufferSize)) {
        // The size is limited before the cast, as the link takes a DWORD: 5 GiB become 4294967295,
        // where a bare cast would leave 1073741824.
        m_LongCtrl.ReceiveNextInto(room->pData, static_cast<DWORD>(std::min<size_t>(room->size, UINT32_MAX)));
    }
}

// Unless the peer has left, the caller has one more tick for a reply that is under way. A peer that has left after a
// whole request is reported once that request's reply is out, or with the tick.
void CHttpServerSession::EndReceiving(const Received& received)
{
    if (received.IsPeerClose()) {
        const bool bReplyDue = m_parser.CanSendData();
        // The end is noted first and the reply looked at again afterwards, while SendReply resets
        // the parser first and looks for the end afterwards. In whatever order the two threads
        // run, the later one sees what the other did, and the report does not wait for a tick
        // without need.
        NoteEnd(EXCEPTION_STATE_CUSTOM_CLOSE, bReplyDue ? Report::kWithTick : Report::kNow);
        // A reply that went out meanwhile may not have seen the end.
        if (bReplyDue && !m_parser.CanSendData()) {
            ReportSoon();
        }
    }
    // One below the limit leaves time for one more tick. With a limit of 6 the count becomes 5,
    // the first tick raises it to 6 and the second reports the timeout.
    m_dwRecvTimeOutCnt = m_dwLimitCnt - 1;
    // Makes the ticks count even on a connection that is streamed to or sends without a head,
    // where they would otherwise stand still.
    m_bRecvEnded = true;
    LogError(
        "[%d]CHttpServerSession::ProHttpDataCB, Set m_dwRecvTimeOutCnt[%d], dwStatus[%d], dwDatalen[%d], iSysError[%d]",
        GetIndex(), m_dwLimitCnt - 1, received.dwStatus, received.Length(), received.dwSysError);
}

// Only the first end counts, so that it is reported once.
void CHttpServerSession::NoteEnd(ExceptionState state, Report report)
{
    ExceptionState running = EXCEPTION_STATE_RUNNING;
    // A later end of the other kind changes nothing and asks for no report. With kWithTick the
    // report is left to the next regular tick or to SendReply.
    if (m_byExceptionCallState.compare_exchange_strong(running, state) && report == Report::kNow) {
        ReportSoon();
    }
}

// Ends are reported on the pool of the listener's timer proxy, under the connection's timer slot as at a tick, also
// those that do not wait for the tick: until the caller has closed the connection, its slot is taken.
void CHttpServerSession::ReportSoon()
{
    CoreBase_CallTimerProxySoon(m_iProxyID, static_cast<DWORD>(GetIndex()));
}

// The peer learns of the end from the half-close, after the reply, and answers with a close of its own. One that does
// not has until the tick after next.
void CHttpServerSession::EndAfterReply()
{
    // The same step as in EndReceiving. The ticks count on without m_bRecvEnded, because a last
    // reply is one with a head and without a boundary.
    m_dwRecvTimeOutCnt = m_dwLimitCnt - 1;
    if (!m_LongCtrl.ShutDownSending()) {
        LogError("[%d]CHttpServerSession::ShortLinkExchange, ShutDownSending Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
    }
}

void CHttpServerSession::HTTPClientReqParseCB(BYTE* pData, DWORD dwLen, DWORD dwStatus, void* pUser)
{
    auto* pSession = static_cast<CHttpServerSession*>(pUser);
    if (!pSession) {
        LogError("CHttpServerSession::HTTPClientReqParseCB, NULL == pSession");
        return;
    }
    // An upgrade to HTTP/2 is answered here and not shown to the caller as a request. The reply
    // that accepts it must go out before the SETTINGS frame, because the peer reads HTTP/1.1 up to
    // the end of that reply.
    if (pSession->CheckH2cUpgrade()) {
        pSession->SendH2cUpgradeReply();
        pSession->SendDataWithH2Header({UTILS_HTTP_FRAME_TYPE_SETTINGS});
    } else if (pSession->m_byExceptionCallState != EXCEPTION_STATE_REPORTED) {
        pSession->CallBackMsg(dwStatus, pData, dwLen);
    }
}

void CHttpServerSession::HeartbeatProxy(void* pUserData)
{
    auto* pSession = static_cast<CHttpServerSession*>(pUserData);
    if (!pSession) {
        LogError("CHttpServerSession::HeartbeatProxy, NULL == pSession");
    } else if (!pSession->DoExchange()) {
        LogError("[%d]CHttpServerSession::HeartbeatProxy, DoExchange Failed", pSession->GetIndex());
    }
}

// Runs at ticks and after ReportSoon. Noted ends are claimed before the count is looked at, so a
// peer's close is not reported as a timeout. The count is compared before it is raised: with a
// limit of 3, three silent ticks bring it from 0 to 3 and the fourth reports.
BOOL CHttpServerSession::DoExchange()
{
    if (!m_bStarted || m_byExceptionCallState == EXCEPTION_STATE_REPORTED) {
        return TRUE;
    }
    if (ClaimReport(EXCEPTION_STATE_IDLE_END)) {
        CallBackMsg(ENUM_HTTP_MSG_ENDED);
        return TRUE;
    }
    if (ClaimReport(EXCEPTION_STATE_CUSTOM_CLOSE)) {
        CallBackMsg(ENUM_HTTP_MSG_PEER_CLOSED);
        return TRUE;
    }
    if (const DWORD dwCount = m_dwRecvTimeOutCnt; dwCount >= m_dwLimitCnt && ClaimReport(EXCEPTION_STATE_RUNNING)) {
        LogError("[%d]CHttpServerSession::DoExchange, Recv Timeout, m_dwRecvTimeOutCnt[%d], m_dwLimitCnt[%d]",
                 GetIndex(), dwCount, m_dwLimitCnt);
        const DWORD dwCause = m_dwLastStats;
        // These two reasons come from a request that found no room, either in the parser or
        // through an exception while receiving. Whatever else stopped the receiving is reported as
        // a timeout.
        const bool bTooLarge = dwCause == kErrResource || dwCause == kErrBufferTooSmall;
        CallBackMsg(bTooLarge ? ENUM_HTTP_MSG_TOO_LARGE : ENUM_HTTP_MSG_RECV_TIMEOUT);
        return FALSE;
    }
    // A peer that is being streamed to has no reason to send.
    if ((m_bNeedHead && !m_bBoundary) || m_bRecvEnded) {
        if (const DWORD dwCount = ++m_dwRecvTimeOutCnt; dwCount >= 2) {
            LogDebug("[%d]CHttpServerSession::DoExchange, m_dwRecvTimeOutCnt[%d], m_dwLimitCnt[%d]", GetIndex(),
                     dwCount, m_dwLimitCnt);
        }
    }
    return TRUE;
}

bool CHttpServerSession::ClaimReport(ExceptionState state)
{
    // Succeeds for one thread only. A failed exchange writes the state it found into the
    // parameter, which is a copy and is not used again.
    return m_byExceptionCallState.compare_exchange_strong(state, EXCEPTION_STATE_REPORTED);
}

// Whoever has closed the connection would answer an end message with a second close, perhaps of its successor.
void CHttpServerSession::CallBackMsg(DWORD dwStatus, BYTE* pData, DWORD dwLen, DWORD dwStreamID)
{
    if (!m_fnCB || IsClosing()) {
        return;
    }
    NET_PELLAM_HTTP_SERVER_MSG message = {};
    message.dwSize = sizeof(message);
    message.dwStatus = dwStatus;
    message.dwDataLen = dwLen;
    // The data is passed by pointer and not copied, so it is the parser's memory that the callback
    // sees.
    message.pData = pData;
    message.dwStreamID = dwStreamID;
    m_fnCB(GetIndex(), &message, m_pUserData);
}

BOOL CHttpServerSession::GetHttpParam(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param)
{
    // This tests whether there is an answer, not whether the answer is TRUE. A FALSE from below is
    // returned as it is, with the last error set where it arose; only a wrong question gets
    // kErrParameter here.
    if (const auto result = param.lpValue ? AnswerQuestion(dwStreamID, param) : std::nullopt) {
        return *result;
    }
    return Fail(
        kErrParameter,
        "[%d]CHttpServerSession::GetHttpParam Failed, dwCmdType[%d], dwStreamID[%d], dwNameLen[%d], dwValueLen[%d]",
        GetIndex(), param.dwCmdType, dwStreamID, param.dwNameLen, param.dwValueLen);
}

// Nothing when the question itself is wrong.
std::optional<BOOL> CHttpServerSession::AnswerQuestion(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param)
{
    char* pText = static_cast<char*>(param.lpValue);
    WORD wPort = 0;
    switch (param.dwCmdType) {
    case ENUM_HTTP_SERVER_GENERAL_REQ:
        // Only a smaller buffer is refused, so the larger V2 record gets through to
        // GetGeneralInfo, which tells it by its exact size.
        if (param.dwValueLen < sizeof(NET_PELLAM_HTTP_GENERAL_REQ)) {
            return std::nullopt;
        }
        return GetGeneralInfo(dwStreamID, param);
    case ENUM_HTTP_SERVER_ANY_REQ:
        if (param.Name().empty() || param.dwValueLen == 0) {
            return std::nullopt;
        }
        if (!IsHttp2()) {
            return m_parser.GetValueByContentName(param.Name(), pText, param.dwValueLen);
        }
        // In HTTP/2 a request belongs to a stream, and number 0 stands for the connection itself,
        // so it cannot name one.
        return dwStreamID ? m_h2Format.GetValueByContentName(dwStreamID, param.Name(), pText, param.dwValueLen)
                          : Fail(kErrWrongState);
    case ENUM_HTTP_SERVER_PEER_ADDR:
    case ENUM_HTTP_SERVER_LOCAL_ADDR:
        if (param.dwValueLen < kMinAddressBuffer) {
            return std::nullopt;
        }
        return param.dwCmdType == ENUM_HTTP_SERVER_PEER_ADDR ? m_LongCtrl.GetServerIP(pText, &wPort, param.dwValueLen)
                                                             : m_LongCtrl.GetLocalAddr(pText, &wPort, param.dwValueLen);
    default:
        // The MIME questions are answered from the HTTP/1 parser only; on HTTP/2 they count as
        // wrong questions.
        return IsHttp2() ? std::nullopt : AnswerMimeQuestion(param);
    }
}

std::optional<BOOL> CHttpServerSession::AnswerMimeQuestion(const HTTP_REQUEST_PARAM& param)
{
    using MimeMode = CHTTPClientReqParse::MimeMode;
    auto* pParts = static_cast<NET_PELLAM_MIME_INFO*>(param.lpValue);
    switch (param.dwCmdType) {
    case ENUM_HTTP_SERVER_MIME_COUNT:
        // The size must match exactly, because the count is written through the pointer as a
        // DWORD.
        if (param.dwValueLen != sizeof(DWORD)) {
            return std::nullopt;
        }
        return m_parser.GetMimeCount(*static_cast<DWORD*>(param.lpValue));
    case ENUM_HTTP_SERVER_MIME_CONTENT:
        return m_parser.GetMimeContent(pParts, param.dwValueLen, MimeMode::Strict);
    case ENUM_HTTP_SERVER_MIME_CONTENT_COMPATIBLE:
        return m_parser.GetMimeContent(pParts, param.dwValueLen, MimeMode::Lenient);
    case ENUM_HTTP_SERVER_MIME_CONTENT_EX:
        return m_parser.GetMimeContentEx(static_cast<NET_PELLAM_MIME_INFO_EX*>(param.lpValue), param.dwValueLen,
                                         MimeMode::Strict);
    default:
        return std::nullopt;
    }
}

BOOL CHttpServerSession::GetGeneralInfo(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param)
{
    auto* pInfo = static_cast<NET_PELLAM_HTTP_GENERAL_REQ*>(param.lpValue);
    if (IsHttp2()) {
        return dwStreamID ? m_h2Format.GetGeneralInfo(dwStreamID, pInfo) : Fail(kErrWrongState);
    }
    // Reached on HTTP/1 only: over HTTP/2 the plain record is filled whatever the size. Any size
    // but that of V2 gets the plain record here too.
    if (param.dwValueLen == sizeof(NET_PELLAM_HTTP_GENERAL_REQ_V2)) {
        return m_parser.GetGeneralInfoV2(static_cast<NET_PELLAM_HTTP_GENERAL_REQ_V2*>(param.lpValue));
    }
    return m_parser.GetGeneralInfo(pInfo);
}

BOOL CHttpServerSession::GetRequestLine(DWORD dwStreamID, BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL])
{
    if (!IsHttp2()) {
        return m_parser.GetRequestLine(byMethod, szUrl);
    }
    // The stream's request is available as a whole record, so it goes into a local one and two
    // fields are taken from it. On failure the caller's variables stay unchanged.
    NET_PELLAM_HTTP_GENERAL_REQ info = {};
    if (!GetGeneralInfo(dwStreamID, {ENUM_HTTP_SERVER_GENERAL_REQ, nullptr, 0, &info, sizeof(info)})) {
        return FALSE;
    }
    byMethod = info.byMethod;
    // Copies the full array, terminator and all behind it, so szURL must be no smaller than szUrl.
    std::memcpy(szUrl, info.szURL, sizeof(szUrl));
    return TRUE;
}

BOOL CHttpServerSession::SetHttpParam(DWORD dwStreamID, const HTTP_REPLY_PARAM& param)
{
    // Accepted before the check for a due reply, so it may come at any time. Afterwards the body
    // is sent bare and silent ticks are no longer counted while receiving goes on.
    if (param.dwCmdType == ENUM_HTTP_SERVER_NOT_NEED_HEAD) {
        m_bNeedHead = false;
        return TRUE;
    }
    // A reply can be filled only while a request waits for one. Without heads, or once a multipart
    // stream has begun, data is sent with no request behind it, so the check does not apply.
    if (!IsHttp2() && m_bNeedHead && !m_bStreamStarted && !m_parser.CanSendData()) {
        return Fail(kErrWrongState,
                    "[%d]CHttpServerSession::SetHttpParam, Invalid Param, dwCmdType[%d], m_bNeedHead[%d]", GetIndex(),
                    param.dwCmdType, m_bNeedHead.load());
    }
    switch (param.dwCmdType) {
    case ENUM_HTTP_SERVER_SENDTIMEOUT:
        if (const auto timeOut = param.Number()) {
            // Belongs to the connection and not to the reply: resetting the pack after a send
            // leaves it in force.
            m_dwSendTimeOut = *timeOut;
            return TRUE;
        }
        return Fail(kErrParameter,
                    "[%d]CHttpServerSession::SetHttpParam, ENUM_HTTP_SERVER_SENDTIMEOUT, Invalid dwValueLen[%d]",
                    GetIndex(), param.dwValueLen);
    case ENUM_HTTP_SERVER_BOUNDARY:
        return SetBoundary(dwStreamID, param);
    default:
        return SetReplyValue(dwStreamID, param);
    }
}

BOOL CHttpServerSession::SetBoundary(DWORD dwStreamID, const HTTP_REPLY_PARAM& param)
{
    if (!param.lpValue || param.dwValueLen > kMaxReplyBoundaryLen) {
        return Fail(kErrParameter,
                    "[%d]CHttpServerSession::SetHttpParam, ENUM_HTTP_SERVER_BOUNDARY, Invalid dwValueLen[%d]",
                    GetIndex(), param.dwValueLen);
    }
    constexpr char kName[] = "Content-Type";
    const std::string type = std::string("multipart/mixed; boundary=").append(param.Text());
    if (!SetReplyValue(dwStreamID, {ENUM_HTTP_SERVER_ANY_REPLY, kName, sizeof(kName), type.data(),
                                    static_cast<DWORD>(type.size())})) {
        return FALSE;
    }
    // Set only once the header was accepted. SendReply then neither ends the connection after the
    // head nor forgets that parts follow, and DoExchange stops counting the peer's silence.
    m_bBoundary = true;
    return TRUE;
}

BOOL CHttpServerSession::SetStreamReplyValue(DWORD dwStreamID, const HTTP_REPLY_PARAM& param)
{
    if (dwStreamID == 0) {
        return Fail(kErrWrongState, "[%d]CHttpServerSession::SetHttpParam, 0 == dwStreamID", GetIndex());
    }
    if (param.dwCmdType != ENUM_HTTP_SERVER_CONTENT_HANDOVER) {
        return m_h2Format.SetHttpParam(dwStreamID, param);
    }
    // A stream keeps a copy of its own.
    if (!m_h2Format.SetHttpParam(
            dwStreamID, {ENUM_HTTP_SERVER_CONTENT, param.lpName, param.dwNameLen, param.lpValue, param.dwValueLen})) {
        return FALSE;
    }
    // Freed only after the stream has taken its copy. On a refusal the array stays the caller's,
    // the same rule as in CHttpServerPack::TakeContent.
    CoreBase_DelArray(const_cast<void*>(param.lpValue));
    return TRUE;
}

int CHttpServerSession::ShortLinkExchange(DWORD dwStreamID)
{
    if (!m_LongCtrl.HasCreateLink()) {
        return FailHandle(kErrWrongState,
                          "[%d]CHttpServerSession::ShortLinkExchange, HasCreateLink Failed, dwStreamID[%d]", GetIndex(),
                          dwStreamID);
    }
    const ExceptionState state = m_byExceptionCallState;
    // A state of EXCEPTION_STATE_CUSTOM_CLOSE is let through: that peer closed after a whole
    // request, and its reply is still tried.
    if (state == EXCEPTION_STATE_IDLE_END || state == EXCEPTION_STATE_REPORTED) {
        return FailHandle(
            kErrWrongState,
            "[%d]CHttpServerSession::ShortLinkExchange, Invalid m_byExceptionCallState[%d], dwStreamID[%d]", GetIndex(),
            state, dwStreamID);
    }
    // Without a head, or behind the head of a running stream, the body goes out as it is. The pack
    // is not reset here, so the body stays until the caller sets another.
    if (!m_bNeedHead || m_bStreamStarted) {
        return m_pack.Body().empty() ? 0 : SendNakeData(m_pack.Body());
    }
    if (!IsHttp2()) {
        return SendReply(dwStreamID);
    }
    if (dwStreamID == 0) {
        Fail(kErrWrongState, "[%d]CHttpServerSession::ShortLinkExchange, 0 == dwStreamID", GetIndex());
        return 0;
    }
    // The stream's reply is forgotten whether or not the exchange succeeds, so a repeated call
    // does not send it again.
    const CScopeExit clear([&] { m_h2Format.ClearStream(dwStreamID); });
    return H2ShortExchange(dwStreamID);
}

int CHttpServerSession::SendReply(DWORD dwStreamID)
{
    if (!m_parser.CanSendData()) {
        return FailHandle(kErrWrongState,
                          "[%d]CHttpServerSession::ShortLinkExchange, CanSendData Failed, dwStreamID[%d]", GetIndex(),
                          dwStreamID);
    }
    // A stream, of either direction, is not over with this reply's head.
    using Wish = CHTTPClientReqParse::ConnectionWish;
    // Both the wish and the need for data are read before the parser is reset below, since they
    // describe the request that is being answered.
    const Wish wish = m_parser.WishForConnection();
    const bool bLast = !m_bBoundary && !m_parser.NeedsData() && wish == Wish::kEnd;
    if (bLast) {
        m_pack.SayConnection("close");
    } else if (wish == Wish::kKeepIfSaid) {
        m_pack.SayConnection("keep-alive");
    }

    // The peer may send its next request as soon as it has the reply.
    m_parser.Reset();
    // Runs at each return below, so a failed send forgets its reply too, and a last one still
    // shuts down sending. It must wait until then, because head and body are views into the pack.
    const CScopeExit reset([this, bLast] {
        m_pack.Reset();
        if (bLast) {
            EndAfterReply();
        }
    });
    const auto head = m_pack.PackHeader();
    if (!head) {
        return -1;
    }
    const std::string_view body = m_pack.Body();
    const ZRT_SEND_BUF_T reply[] = {{head->data(), static_cast<uint32_t>(head->size())},
                                    {body.data(), static_cast<uint32_t>(body.size())}};
    // Leaves the number of body bytes sent. With a head of 200 and a body of 1000, 1200 sent bytes
    // give 1000 and 700 give 500, while 150 give -50, a head cut short, which is returned as -1.
    // The lock is held for the send alone.
    const int iPastHead = [&] {
        const auto lock = LockSending();
        return m_LongCtrl.SendGathered(reply, body.empty() ? 1 : 2, m_dwSendTimeOut);
    }() - static_cast<int>(head->size());
    if (iPastHead < 0) {
        return -1;
    }
    // From here on SetHttpParam takes further parts without a new request, and ShortLinkExchange
    // sends them without a head.
    m_bStreamStarted = m_bBoundary;
    // The counterpart of the second look in EndReceiving: an end noted while this reply was under
    // way is reported now.
    if (m_byExceptionCallState == EXCEPTION_STATE_CUSTOM_CLOSE) {
        ReportSoon();
    }
    return iPastHead;
}

int CHttpServerSession::SendNakeData(std::string_view bytes)
{
    const LINK_SEND_BUF send = {reinterpret_cast<const BYTE*>(bytes.data()), 0, static_cast<int>(bytes.size())};
    // An empty view may carry a null pointer, which is refused before the link sees it.
    if (!send.pBuf) {
        Fail(kErrParameter, "[%d]CHttpServerSession::SendNakeData, NULL == pBuff, dwSendLen[%d]", GetIndex(),
             send.iLen);
        return 0;
    }
    // The same lock as in SendReply, so that these bytes do not fall into the middle of a reply
    // sent by another thread.
    const auto lock = LockSending();
    return m_LongCtrl.SendData(&send, m_dwSendTimeOut);
}

}  // namespace Pellam
