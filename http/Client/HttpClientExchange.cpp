#include "http/Client/HttpClientSession.h"

#include <algorithm>
#include <utility>

#include "http/Client/H2ClientMgr.h"
#include "http/Http2/Hpack.h"
#include "http/HttpText.h"
#include "http/UtilsGlobalCtrl.h"
#include "runtime/Clock.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Zlib/ZlibAPI.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kBodyPieceLen = 0x20000;
constexpr size_t kLoggedPieceLen = 0x10000;
constexpr DWORD kSendSlice = 5000;
constexpr uint64_t kHighestStatus = 999;

int Kilobytes(size_t size)
{
    return static_cast<int>(size / 1024);
}

}  // namespace

BOOL CHttpClientSession::ShortLinkExchangeEx(NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    if (m_pStream) {
        m_pStream.reset();
        DestroyLink();
    }
    m_bHeadCompleted = false;
    m_dwIterCount = 0;
    if (!TakeUrl(exchange) || !HttpShortLinkEx(exchange)) {
        return FALSE;
    }
    if (WillAnswerChallenge()) {
        if (!m_authen.ParseAuthenticate(ReplyHeaders("WWW-Authenticate"), m_url)) {
            return FALSE;
        }
        LogInfo("[%d]CHttpClientSession::ShortLinkExchangeEx, Exchange Again", GetIndex());
        ++m_dwIterCount;
        if (!HttpShortLinkEx(exchange)) {
            return FALSE;
        }
    }
    if (!ProcessOutBuffer(exchange)) {
        return FALSE;
    }
    exchange.dwHttpStatus = m_dwStatus;
    return TRUE;
}

BOOL CHttpClientSession::TakeUrl(const NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    if (exchange.dwReqUrlLen > MAX_UTILS_HTTP_URL) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ShortLinkExchangeEx, Invalid dwReqUrlLen[%d]", GetIndex(),
                    exchange.dwReqUrlLen);
    }
    auto url = ParseUrl(GetIndex(), exchange.lpReqUrl, exchange.byNeedUrlEncode, exchange.byMethod);
    if (!url || !m_headers.FollowHost(url->hostPart)) {
        LogError("[%d]CHttpClientSession::ShortLinkExchangeEx, ParseUrl, Failed", GetIndex());
        return FALSE;
    }
    m_url = std::move(*url);
    m_connect.serverName = m_url.name;
    m_connect.wPort = m_url.wPort;
    m_connect.bHttps = m_url.bHttps;
    if (!m_connect.SharesConnectionWith(m_linked)) {
        DestroyLink();
        m_bNeedH1 = false;
    }
    return TRUE;
}

bool CHttpClientSession::WillAnswerChallenge() const
{
    return m_dwStatus == kStatusUnauthorized && m_dwIterCount == 0 && m_authen.HasCredentials();
}

BOOL CHttpClientSession::ProcessOutBuffer(NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    std::string* pBody = &m_replyBody;
    if (!m_replyBody.empty() && ReplyHeaderIs("Content-Encoding", "gzip")) {
        const CZlibAPI* pZlib = GetCoreGlobalCtrl()->GetZlibAPI();
        if (!pZlib) {
            return Fail(kErrLoadZlib);
        }
        if (!pZlib->Gunzip(m_replyBody, m_dwMaxBodyLen, m_unCompressBuf)) {
            if (CoreBase_GetLastError() == kErrResource) {
                LogError("[%d]CHttpClientSession::ProcessOutBuffer, new m_pUnCompressBuf Failed, dwNeedBufSize[%d]",
                         GetIndex(), static_cast<int>(m_unCompressBuf.size()));
            }
            return FALSE;
        }
        pBody = &m_unCompressBuf;
    }
    if (!pBody->empty()) {
        exchange.pReplyBody = reinterpret_cast<BYTE*>(pBody->data());
        exchange.dwReplyBodyLen = static_cast<DWORD>(pBody->size());
    }
    return TRUE;
}

BOOL CHttpClientSession::HttpShortLinkEx(const NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    m_authen.Authorize(m_url, m_dwIterCount);

    // Settings made since the parts were set may have changed their length, or the header.
    if (m_parts.IsSet() && !AnnounceLength(m_parts.CalcMimeBodyLen())) {
        return FALSE;
    }

    const bool bOfferH2 = m_dwVersion == ENUM_HTTP_VERSION_2 && !m_parts.IsSet() && !exchange.fnDataCB;
    for (bool bFirst = true;; bFirst = false) {
        m_bHeadCompleted = false;
        m_replyHead.clear();
        m_replyBody.clear();

        Attempt attempt = bOfferH2 && !m_bNeedH1 ? DoH2Exchange() : Attempt::NeedH1;
        if (attempt == Attempt::NeedH1) {
            attempt = DoH1Exchange(exchange);
        }
        if (attempt == Attempt::Done) {
            return TRUE;
        }
        if (attempt == Attempt::Failed || !bFirst) {
            break;
        }
    }
    if (bOfferH2 && !m_bNeedH1) {
        LogError("[%d]CHttpClientSession::HttpShortLinkEx, m_bNeedH1 == FALSE", GetIndex());
    }
    return FALSE;
}

CHttpClientSession::Attempt CHttpClientSession::DoH2Exchange()
{
    GiveH2SessionBack();
    CH2ClientMgr* pPool = GetUtilsGlobalCtrl()->GetH2ClientMgr();
    H2Support support = H2Support::Unknown;
    if (pPool) {
        m_connect.Resolve();
        m_iH2Handle = pPool->Create(m_connect, support);
    }
    if (m_iH2Handle == SDK_INVALID_ID) {
        LogError("[%d]CHttpClientSession::DoH2Exchange, Create Failed, Error[%d]", GetIndex(), CoreBase_GetLastError());
        m_bNeedH1 = support == H2Support::Absent;
        return m_bNeedH1 ? Attempt::NeedH1 : Attempt::Failed;
    }

    const H2_STREAM_REQUEST request = {m_url.method,   m_url.target, m_headers.All(), m_reqBody, m_dwRecvTimeOut,
                                       m_dwMaxBodyLen, *this};
    CH2BuffStorage reply;
    const H2Outcome outcome = pPool->SendWithRecv(m_iH2Handle, request, reply);
    if (outcome != H2Outcome::Replied) {
        return outcome == H2Outcome::Refused ? Attempt::Broken : Attempt::Failed;
    }

    const auto status = ParseDecimal(GetH2ValueByName(":status", reply.Head()).value_or(""));
    if (!status || *status > kHighestStatus) {
        Fail(kErrBadData, "[%d]CHttpClientSession::DoH2Exchange, No :status", GetIndex());
        return Attempt::Failed;
    }
    m_dwStatus = static_cast<DWORD>(*status);
    m_replyHead = reply.Head();
    m_replyBody = std::move(reply.Body());
    m_bH2Reply = m_bHeadCompleted = true;
    return Attempt::Done;
}

void CHttpClientSession::GiveH2SessionBack()
{
    if (m_iH2Handle == SDK_INVALID_ID) {
        return;
    }
    if (CH2ClientMgr* pPool = GetUtilsGlobalCtrl()->GetH2ClientMgr()) {
        pPool->Destroy(m_iH2Handle);
    }
    m_iH2Handle = SDK_INVALID_ID;
}

CHttpClientSession::Attempt CHttpClientSession::DoH1Exchange(const NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    m_bH2Reply = false;
    if (!m_pLink && !CreateLink()) {
        LogError("[%d]CHttpClientSession::HttpShortLinkEx, CreateLink, Failed, Error[%d]", GetIndex(),
                 CoreBase_GetLastError());
        return Attempt::Failed;
    }
    // Half a request or half a reply makes the connection useless, whichever way this is left.
    CScopeExit dropLink([this] { DestroyLink(); });

    if (!SendHead()) {
        LogError("[%d]CHttpClientSession::HttpShortLinkEx, SendHead Failed, DestroyLink, Error[%d]", GetIndex(),
                 CoreBase_GetLastError());
        return ConnectionFailure();
    }
    if (const Attempt sent = m_parts.IsSet() ? SendParts() : SendBody(); sent != Attempt::Done) {
        return sent;
    }
    if (!RecvHttpHeader()) {
        return ConnectionFailure();
    }
    if (IsClosing()) {
        Fail(kErrWrongState, "[%d]CHttpClientSession::HttpShortLinkEx, m_bStop is TRUE, Exit2", GetIndex());
        return Attempt::Failed;
    }
    if (!RecvReplyBody(exchange)) {
        return Attempt::Failed;
    }
    if (m_pStream || !m_bCloseLink) {
        dropLink.Dismiss();
    }
    return Attempt::Done;
}

CHttpClientSession::Attempt CHttpClientSession::ConnectionFailure() const
{
    return CoreBase_GetLastError() == kErrRecvTimeout || IsClosing() ? Attempt::Failed : Attempt::Broken;
}

BOOL CHttpClientSession::CreateLink()
{
    m_connect.Resolve();
    m_linked = m_connect;
    const LINK_CREATE_COND cond = m_linked.MakeLinkCond();
    m_pLink = CoreBase_CreateLinkEx(&cond, TRUE, m_localIP.empty() ? nullptr : m_localIP.c_str());
    return m_pLink != nullptr;
}

void CHttpClientSession::CloseLink()
{
    if (!m_pLink) {
        LogDebug("[%d]CHttpClientSession::CloseLink, m_pLink == NULL", GetIndex());
        return;
    }
    CoreBase_CloseLink(m_pLink);
    LogDebug("[%d]CHttpClientSession::CloseLink, SUCC, m_pLink[0x%X]", GetIndex(), LogPtr(m_pLink));
}

void CHttpClientSession::DestroyLink()
{
    if (m_pLink) {
        const DWORD dwError = CoreBase_GetLastError();
        CoreBase_DestroyLink(std::exchange(m_pLink, nullptr));
        CoreBase_SetLastError(dwError);
    }
}

BOOL CHttpClientSession::MaySendOn() const
{
    return !IsClosing() ||
           Fail(kErrWrongState, "[%d]CHttpClientSession::HttpShortLinkEx, m_bStop is TRUE, Exit", GetIndex());
}

// The link keeps the send time-out that it was made with, so the current one is passed each time.
int CHttpClientSession::Send(std::string_view bytes, DWORD dwTimeOut)
{
    return CoreBase_SendDataByLink(m_pLink, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                                   dwTimeOut != 0 ? dwTimeOut : m_connect.dwSendTimeOut);
}

BOOL CHttpClientSession::SendHead()
{
    const std::string head = m_url.requestLine + m_headers.Pack();
    const int iLen = static_cast<int>(head.size());
    if (Send(head) != iLen) {
        LogError("[%d]CHttpClientSession::SendHead, CoreBase_SendDataByLink Failed, dwSendLen[%d], Error[%d]",
                 GetIndex(), iLen, CoreBase_GetLastError());
        return FALSE;
    }
    return TRUE;
}

CHttpClientSession::Attempt CHttpClientSession::SendBody()
{
    for (std::string_view rest = m_reqBody; !rest.empty();) {
        if (!MaySendOn()) {
            return Attempt::Failed;
        }
        const std::string_view piece = rest.substr(0, kBodyPieceLen);
        if (Send(piece) != static_cast<int>(piece.size())) {
            return ConnectionFailure();
        }
        rest.remove_prefix(piece.size());
        if (piece.size() >= kLoggedPieceLen) {
            LogDebug("[%d]CHttpClientSession::HttpShortLinkEx, %dKB Alreay Send, Rest %dKB", GetIndex(),
                     Kilobytes(m_reqBody.size() - rest.size()), Kilobytes(rest.size()));
        }
    }
    return Attempt::Done;
}

CHttpClientSession::Attempt CHttpClientSession::SendParts()
{
    const CScopeExit rewind([this] { m_parts.Rewind(); });
    DWORD dwBudget = m_connect.dwSendTimeOut;
    for (CMimeBody::Result result = CMimeBody::kPiece; result != CMimeBody::kLastPiece;) {
        if (!MaySendOn()) {
            return Attempt::Failed;
        }
        result = m_parts.GetNextMimeData();
        const std::string_view piece = m_parts.Piece();
        const int iLen = static_cast<int>(piece.size());
        LogDebug("[%d]CHttpClientSession::HttpShortLinkEx, GetNextMimeData, nGetDataRet[%d], m_dwReqBodyLen[%d]",
                 GetIndex(), result, iLen);
        if (result == CMimeBody::kFailed) {
            LogError("[%d]CHttpClientSession::HttpShortLinkEx, GetNextMimeData, Failed", GetIndex());
            return Attempt::Failed;
        }
        const int iSent = m_connect.dwSendTimeOut <= kSendSlice ? Send(piece) : SendWithinBudget(piece, dwBudget);
        if (iSent != iLen) {
            Fail(
                kErrSend,
                "[%d]CHttpClientSession::HttpShortLinkEx, CoreBase_SendDataByLink Failed, m_dwReqBodyLen[%d], nHaveSendLen[%d], Error[%d]",
                GetIndex(), iLen, iSent, kErrSend);
            return ConnectionFailure();
        }
    }
    return Attempt::Done;
}

int CHttpClientSession::SendWithinBudget(std::string_view piece, DWORD& dwBudget)
{
    std::string_view rest = piece;
    while (!rest.empty() && dwBudget > 0 && !IsClosing()) {
        const DWORD dwStart = ZRT_GetTimeTick();
        const int iSent = Send(rest, std::min(dwBudget, kSendSlice));
        const DWORD dwSysError = CoreBase_GetSysLastError();
        dwBudget -= std::min(dwBudget, ZRT_GetTimeTick() - dwStart);

        rest.remove_prefix(std::max(iSent, 0));
        if (iSent < 0 || (iSent == 0 && dwSysError != ZRT_ETIMEDOUT)) {
            LogError("[%d]CHttpClientSession::HttpShortLinkEx, CoreBase_SendDataByLink Failed, Error[%d] sysErr[%d]",
                     GetIndex(), CoreBase_GetLastError(), dwSysError);
            break;
        }
    }
    return static_cast<int>(piece.size() - rest.size());
}

}  // namespace Pellam
