// The session's HTTP/2 side.
#include "http/Server/HttpServerSession.h"
#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {

// Only a connection's first request can upgrade it.
BOOL CHttpServerSession::CheckH2cUpgrade()
{
    if (m_protocol != Protocol::Automatic) {
        return FALSE;
    }
    const auto headerIs = [this](std::string_view name, std::string_view expected) {
        char szValue[64];
        return m_parser.GetValueByContentName(name, szValue, sizeof(szValue)) && szValue == expected;
    };
    const bool bUpgrade = headerIs("Connection", "Upgrade, HTTP2-Settings") && headerIs("Upgrade", "h2c");
    m_protocol = bUpgrade ? Protocol::Http2 : Protocol::Http1Only;
    return bUpgrade;
}

BOOL CHttpServerSession::SendH2cUpgradeReply()
{
    constexpr std::string_view kReply =
        "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n";
    return SendNakeData(kReply) == static_cast<int>(kReply.size());
}

BOOL CHttpServerSession::ProH2DataCB(const Received& received)
{
    const DWORD dwStatus = received.dwStatus;
    if (m_byExceptionCallState != EXCEPTION_STATE_RUNNING) {
        LogError(
            "[%d]CHttpServerSession::ProHttpDataCB, Invalid m_byExceptionCallState[%d], dwStatus[%d], dwDatalen[%d]",
            GetIndex(), m_byExceptionCallState.load(), dwStatus, received.Length());
        return FALSE;
    }
    if (dwStatus != kErrNone) {
        LogDebug("[%d]CHttpServerSession::ProHttpDataCB, Invalid dwStatus[%d], dwDatalen[%d]", GetIndex(), dwStatus,
                 received.Length());
        if (dwStatus == kErrRecvTimeout) {
            return TRUE;
        }
    } else {
        m_dwRecvTimeOutCnt = 0;
        if (m_h2Format.WriteData(received.bytes, dwStatus)) {
            return TRUE;
        }
        m_dwLastStats = CoreBase_GetLastError();
        LogError(
            "[%d]CHttpServerSession::ProHttpDataCB, WriteData Failed, m_byExceptionCallState[%d], dwStatus[%d], dwDatalen[%d], m_dwLastStats[%d]",
            GetIndex(), m_byExceptionCallState.load(), dwStatus, received.Length(), m_dwLastStats.load());
    }

    if (received.bytes.empty() && !m_h2Format.HasOpenStream()) {
        NoteEnd(EXCEPTION_STATE_CUSTOM_CLOSE, Report::kWithTick);
        LogError(
            "[%d]CHttpServerSession::ProHttpDataCB, EXCEPTION_STATE_CUSTOM_CLOSE, m_byExceptionCallState[%d], dwStatus[%d], dwDatalen[%d]",
            GetIndex(), m_byExceptionCallState.load(), dwStatus, received.Length());
        return FALSE;
    }
    if (received.IsPeerClose()) {
        NoteEnd(EXCEPTION_STATE_CUSTOM_CLOSE, Report::kWithTick);
    }
    if (m_dwLastStats == kErrParameter) {
        SendGoAway(kH2ConnectError);
    }
    m_dwRecvTimeOutCnt = m_dwLimitCnt;
    LogError(
        "[%d]CHttpServerSession::ProHttpDataCB, Failed, m_byExceptionCallState[%d], m_dwLastStats[%d], dwDatalen[%d], m_dwRecvTimeOutCnt[%d]",
        GetIndex(), m_byExceptionCallState.load(), m_dwLastStats.load(), received.Length(), m_dwLimitCnt);
    return FALSE;
}

void CHttpServerSession::H2ParseCBStatic(const H2_FRAME& frame, void* pUser)
{
    static_cast<CHttpServerSession*>(pUser)->H2ParseCB(frame);
}

void CHttpServerSession::H2ParseCB(const H2_FRAME& frame)
{
    switch (frame.byType) {
    case UTILS_HTTP_FRAME_TYPE_DATA:
    case UTILS_HTTP_FRAME_TYPE_HEADERS:
        ReportH2Request(frame.dwStreamID);
        break;
    case UTILS_HTTP_FRAME_TYPE_PRIORITY:
    case UTILS_HTTP_FRAME_TYPE_RST_STREAM:  // the reader has dropped the stream
        break;
    case UTILS_HTTP_FRAME_TYPE_SETTINGS:
    case UTILS_HTTP_FRAME_TYPE_PING:
        ReplyControlFrame(frame);
        break;
    case UTILS_HTTP_FRAME_TYPE_GOAWAY:
        ReplyControlFrame(frame);
        NoteEnd(EXCEPTION_STATE_IDLE_END, Report::kWithTick);
        break;
    case CHTTP2DataFormat::kPrefaceArrived:
        // After an upgrade the settings went out with the 101.
        if (m_bHttps) {
            SendDataWithH2Header({UTILS_HTTP_FRAME_TYPE_SETTINGS});
        }
        break;
    default:
        LogError("[%d]CHttpServerSession::H2ParseCB, Invalid dwType[%d]", GetIndex(), frame.byType);
    }
}

// The callback gets a copy of the body, since its reply clears the stream.
void CHttpServerSession::ReportH2Request(DWORD dwStreamID)
{
    auto body = m_h2Format.GetDataByStreamID(dwStreamID);
    if (!body) {
        LogError("[%d]CHttpServerSession::H2ParseCB, GetDataByStreamID Failed, dwStreamID[%d]", GetIndex(), dwStreamID);
    } else if (m_byExceptionCallState == EXCEPTION_STATE_RUNNING) {
        BYTE* pData = body->empty() ? nullptr : reinterpret_cast<BYTE*>(body->data());
        CallBackMsg(ENUM_HTTP_MSG_REQUEST, pData, static_cast<DWORD>(body->size()), dwStreamID);
    }
}

void CHttpServerSession::ReplyControlFrame(const H2_FRAME& frame)
{
    if (frame.byType == UTILS_HTTP_FRAME_TYPE_GOAWAY) {
        SendGoAway(kH2NoError);
    } else if (const auto acknowledgement = GetH2Acknowledgement(frame)) {
        SendDataWithH2Header(*acknowledgement);
    }
}

void CHttpServerSession::SendGoAway(DWORD dwErrorCode)
{
    const std::string payload = PackH2GoAwayPayload(m_h2Format.GetLastStreamID(), dwErrorCode);
    SendDataWithH2Header({UTILS_HTTP_FRAME_TYPE_GOAWAY, 0, 0, payload});
}

int CHttpServerSession::H2ShortExchange(DWORD dwStreamID)
{
    const auto reply = m_h2Format.PullReply(dwStreamID);
    if (!reply) {
        return -1;
    }
    const auto dwHeadLen = static_cast<DWORD>(reply->Head().size());
    if (dwHeadLen > kH2MaxPayloadLen) {
        return FailHandle(kErrParameter, "[%d]CHttpServerSession::H2ShortExchange, Invalid dwHeadLen[%d]", GetIndex(),
                          dwHeadLen);
    }
    std::string_view body = reply->Body();
    const BYTE byHeadFlags = kH2FlagEndHeaders | (body.empty() ? kH2FlagEndStream : 0);
    if (SendDataWithH2Header({UTILS_HTTP_FRAME_TYPE_HEADERS, byHeadFlags, dwStreamID, reply->Head()}) !=
        static_cast<int>(dwHeadLen)) {
        LogError(
            "[%d]CHttpServerSession::H2ShortExchange, SendDataWithH2Header UTILS_HTTP_FRAME_TYPE_HEADERS Failed, Error[%d], syserror[%d], dwHeadLen[%d], dwStreamID[%d]",
            GetIndex(), CoreBase_GetLastError(), CoreBase_GetSysLastError(), dwHeadLen, dwStreamID);
        return -1;
    }

    int iTotal = 0;
    while (!body.empty()) {
        const std::string_view piece = body.substr(0, kH2MaxPayloadLen);
        body.remove_prefix(piece.size());
        const BYTE byFlags = body.empty() ? kH2FlagEndStream : 0;
        const int iSent = SendDataWithH2Header({UTILS_HTTP_FRAME_TYPE_DATA, byFlags, dwStreamID, piece});
        iTotal += iSent;
        if (iSent != static_cast<int>(piece.size())) {
            LogError(
                "[%d]CHttpServerSession::H2ShortExchange, SendDataWithH2Header UTILS_HTTP_FRAME_TYPE_DATA Failed, Error[%d], syserror[%d], dwHeadLen[%d], dwStreamID[%d]",
                GetIndex(), CoreBase_GetLastError(), CoreBase_GetSysLastError(), dwHeadLen, dwStreamID);
            break;
        }
    }
    return iTotal;
}

// Returns the payload bytes sent, or -1. A frame is one write, so the frames of two threads do not mix.
int CHttpServerSession::SendDataWithH2Header(const H2_FRAME& frame)
{
    const int iSendLen = static_cast<int>(frame.payload.size());
    if (frame.payload.size() > kH2MaxPayloadLen) {
        return FailHandle(kErrParameter,
                          "[%d]CHttpServerSession::SendDataWithH2Header, Invalid dwSendLen[%d], byType[%d]", GetIndex(),
                          iSendLen, frame.byType);
    }
    const int iRet = SendNakeData(PackH2Frame(frame)) - static_cast<int>(kH2FrameHeadLen);
    if (iRet < 0) {
        LogError(
            "[%d]CHttpServerSession::SendDataWithH2Header, SendNakeData Failed, dwSendLen[%d], Error[%d], syserror[%d]",
            GetIndex(), iSendLen, CoreBase_GetLastError(), CoreBase_GetSysLastError());
        return -1;
    }
    if (iRet != iSendLen) {
        LogError(
            "[%d]CHttpServerSession::SendDataWithH2Header, SendNakeData 2 Failed, dwSendLen[%d], iRet[%d], Error[%d], syserror[%d]",
            GetIndex(), iSendLen, iRet, CoreBase_GetLastError(), CoreBase_GetSysLastError());
    }
    return iRet;
}

}  // namespace Pellam
