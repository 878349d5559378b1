#include "http/Client/HttpClientSession.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "http/Client/ChunkedBody.h"
#include "http/Client/ReplyReading.h"
#include "http/HttpText.h"
#include "runtime/Clock.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxHeadLen = kMaxReplyHeadLen - 1;
constexpr size_t kMaxChunkedLen = 0x2000000;  // with the chunks' framing
constexpr DWORD kStatusNoContent = 204;
constexpr DWORD kStatusNotModified = 304;

}  // namespace

BOOL CHttpClientSession::RecvMore(std::string& bytes, size_t most)
{
    if (IsClosing()) {
        return Fail(kErrWrongState);
    }
    const DWORD dwNow = ZRT_GetTimeTick();
    const DWORD dwUsed = dwNow - m_dwBeginTime;
    if (dwUsed < m_dwRecvTimeOut) {
        return AppendFromLink(m_pLink, bytes, most, std::min(m_dwRecvTimeOut - dwUsed, kStopCheckInterval));
    }
    if (m_bHeadCompleted) {
        return Fail(kErrRecvTimeout, "[%d]CHttpClientSession::RecvHttpBody, Timeout, m_dwRecvTimeOut[%d]", GetIndex(),
                    m_dwRecvTimeOut);
    }
    return Fail(
        kErrRecvTimeout,
        "[%d]CHttpClientSession::RecvHttpHeader, NET_VELK_NETWORK_RECV_TIMEOUT, dwNow[%d], dwBeginTime[%d], m_dwRecvTimeOut[%d]",
        GetIndex(), dwNow, m_dwBeginTime, m_dwRecvTimeOut);
}

// Leaves the bytes that came behind the head in m_replyBody.
BOOL CHttpClientSession::RecvHttpHeader()
{
    m_dwBeginTime = ZRT_GetTimeTick();
    std::optional<HTTP_HEAD_INFO> info;
    while (!(info = GetHttpHeadInfo(m_replyHead))) {
        if (m_replyHead.size() == kMaxHeadLen) {
            return Fail(kErrBufferTooSmall, "[%d]CHttpClientSession::RecvHttpHeader, Head too long", GetIndex());
        }
        if (!RecvMore(m_replyHead, kMaxHeadLen - m_replyHead.size())) {
            return FALSE;
        }
    }
    m_replyBody.assign(m_replyHead, info->dwHeadLen);
    m_replyHead.resize(info->dwHeadLen);
    m_bHeadCompleted = true;
    m_dwStatus = ReadStatusCode(m_replyHead);
    m_bCloseLink = StartsWith(ToLower(FindHttpHeader(m_replyHead, "Connection").value_or("")), "close");
    return TRUE;
}

BOOL CHttpClientSession::RecvReplyBody(const NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    if (exchange.fnDataCB && exchange.byNoRecvThread == 0) {
        return StartRecvThread(exchange);
    }
    const HTTP_HEAD_INFO info = *GetHttpHeadInfo(m_replyHead);
    if (info.bChunked) {
        return RecvHttpChunkBody();
    }
    return info.contentLength ? RecvHttpBody(*info.contentLength, exchange) : RecvBodyWithoutLength();
}

BOOL CHttpClientSession::StartRecvThread(const NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    std::string bodyStart = std::exchange(m_replyBody, {});
    if (m_dwStatus == kStatusUnauthorized) {
        m_bCloseLink = true;  // the body stays unread
        return TRUE;
    }
    auto pStream = std::make_unique<CReplyStream>(CReplyStream::Source{GetIndex(), m_pLink, m_dwRecvTimeOut,
                                                                       m_replyHead, std::move(bodyStart),
                                                                       exchange.fnDataCB, exchange.pUserData});
    if (!pStream->Start()) {
        return Fail(kErrResource, "[%d]CHttpClientSession::HttpShortLinkEx, ZRT_Thread_Create Failed, syserror[%d]",
                    GetIndex(), CoreBase_GetSysLastError());
    }
    m_pStream = std::move(pStream);
    return TRUE;
}

BOOL CHttpClientSession::GetReplyBuff(uint64_t contentLen)
{
    if (contentLen > m_dwMaxBodyLen) {
        return Fail(kErrBufferTooSmall,
                    "[%d]CHttpClientSession::GetReplyBuff, Invalid Param, iContentLen[%d], m_dwMaxBodyLen[%d]",
                    GetIndex(), static_cast<int>(std::min<uint64_t>(contentLen, INT_MAX)), m_dwMaxBodyLen);
    }
    m_replyBody.reserve(contentLen);
    return TRUE;
}

BOOL CHttpClientSession::RecvHttpBody(uint64_t contentLen, const NET_PELLAM_HTTP_EXCHANGE& exchange)
{
    if (!GetReplyBuff(contentLen)) {
        return FALSE;
    }
    if (m_replyBody.size() > contentLen) {
        return Fail(kErrBadData, "[%d]CHttpClientSession::RecvHttpBody, More bytes than Content-Length[%d]", GetIndex(),
                    static_cast<int>(contentLen));
    }
    // The page that comes with a challenge is no part of what the caller asked for.
    const bool bShow = exchange.fnDataCB && !WillAnswerChallenge();
    for (size_t shown = 0;;) {
        if (bShow && shown < m_replyBody.size()) {
            exchange.fnDataCB(&m_replyBody[shown], static_cast<DWORD>(m_replyBody.size() - shown), kErrNone,
                              exchange.pUserData);
            shown = m_replyBody.size();
        }
        if (m_replyBody.size() == contentLen) {
            return TRUE;
        }
        if (!RecvMore(m_replyBody, contentLen - m_replyBody.size())) {
            return FALSE;
        }
    }
}

BOOL CHttpClientSession::RecvHttpChunkBody()
{
    for (size_t walked = 0; !IsChunkedDataComplete(m_replyBody, walked);) {
        if (m_replyBody.size() == kMaxChunkedLen) {
            return Fail(kErrBufferTooSmall, "[%d]CHttpClientSession::RecvHttpChunkBody, Body too long", GetIndex());
        }
        if (!RecvMore(m_replyBody, kMaxChunkedLen - m_replyBody.size())) {
            return FALSE;
        }
    }
    const int iCodedLen = static_cast<int>(m_replyBody.size());
    return ParseChunkedData(m_replyBody) ||
           Fail(kErrBadData, "[%d]CHttpClientSession::ParseChunkedData, NET_VELK_NETWORK_ERRORDATA, dwBuffLen[%d]",
                GetIndex(), iCodedLen);
}

BOOL CHttpClientSession::RecvBodyWithoutLength()
{
    const bool bHttp10 = StartsWith(ToLower(m_replyHead), "http/1.0");
    if (m_dwStatus == kStatusNoContent || m_dwStatus == kStatusNotModified) {
        m_replyBody.clear();
        return TRUE;
    }
    if (FindHttpHeader(m_replyHead, "Content-Length") || (bHttp10 && !m_bCloseLink)) {
        return Fail(kErrBadData, "[%d]CHttpClientSession::GetReplyBuff, iContentLen == -1", GetIndex());
    }
    if (!m_bCloseLink) {
        // This counts as empty. Should a body follow after all, it must not be taken for the next reply.
        m_bCloseLink = true;
        m_replyBody.clear();
        return TRUE;
    }

    while (m_replyBody.size() <= m_dwMaxBodyLen) {
        if (!RecvMore(m_replyBody, m_dwMaxBodyLen + 1 - m_replyBody.size())) {
            return CoreBase_GetLastError() == kErrSocketClosed;
        }
    }
    return GetReplyBuff(m_replyBody.size());
}

}  // namespace Pellam
