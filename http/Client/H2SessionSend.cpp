#include "http/Client/H2Session.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "http/Http2/Hpack.h"
#include "runtime/Clock.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr int kGoAwayStreamID = 2048;

}  // namespace

template <typename Condition>
BOOL CH2Session::WaitToSend(const H2_STREAM_REQUEST& request, Lock& lock, Condition condition)
{
    for (const DWORD dwStart = ZRT_GetTimeTick(); !condition();) {
        if (request.client.IsClosing()) {
            return Fail(kErrWrongState);
        }
        const DWORD dwUsed = ZRT_GetTimeTick() - dwStart;
        if (dwUsed >= m_info.dwSendTimeOut) {
            return Fail(kErrSend, "[%d]CH2Session::Send, The server takes no more, m_dwSendTimeOut[%d]", GetIndex(),
                        m_info.dwSendTimeOut);
        }
        m_changed.wait_for(lock,
                           std::chrono::milliseconds(std::min(m_info.dwSendTimeOut - dwUsed, kStopCheckInterval)));
    }
    return TRUE;
}

H2Outcome CH2Session::SendWithRecv(const H2_STREAM_REQUEST& request, CH2BuffStorage& reply)
{
    Lock lock(m_lock);
    if (!WaitToSend(request, lock, [this] { return m_bEnded || m_streams.size() < m_peerMaxStreams; })) {
        return H2Outcome::Failed;
    }
    if (m_bEnded) {
        Fail(m_dwError != kErrNone ? m_dwError : kErrSocketClosed);
        return H2Outcome::Refused;
    }

    const DWORD dwStreamID = m_iLastStreamID + 2;
    m_streams[dwStreamID].sendWindow = m_peerInitialWindow;
    m_iLastStreamID = dwStreamID;
    const CScopeExit close([&] {
        if (!lock) {
            lock.lock();
        }
        const DWORD dwError = CoreBase_GetLastError();
        CloseStream(dwStreamID);
        CoreBase_SetLastError(dwError);
    });
    if (m_iLastStreamID >= kGoAwayStreamID) {
        GoAwayWhenIdle();
    }
    return RunStream(request, dwStreamID, lock, reply);
}

H2Outcome CH2Session::RunStream(const H2_STREAM_REQUEST& request, DWORD dwStreamID, Lock& lock, CH2BuffStorage& reply)
{
    if (!m_replies.SetCanWrite(dwStreamID, request.dwMaxBodyLen)) {
        LogError("[%d]CH2Session::SendWithRecv, SetCanWrite Failed, dwStreamID[%d]", GetIndex(), dwStreamID);
        return H2Outcome::Failed;
    }
    if (!Send(request, dwStreamID, lock)) {
        LogError("[%d]CH2Session::SendWithRecv, Send Failed, dwStreamID[%d]", GetIndex(), dwStreamID);
        return H2Outcome::Failed;
    }
    lock.unlock();
    const BOOL bReplied = Recv(request, dwStreamID, reply);
    lock.lock();
    if (bReplied) {
        return H2Outcome::Replied;
    }

    const Stream& stream = m_streams.at(dwStreamID);
    Fail(stream.dwError != kErrNone ? stream.dwError : CoreBase_GetLastError(),
         "[%d]CH2Session::SendWithRecv, Recv Failed, dwStreamID[%d]", GetIndex(), dwStreamID);
    return stream.bRefused ? H2Outcome::Refused : H2Outcome::Failed;
}

std::optional<std::string> CH2Session::PackH2Head(const H2_STREAM_REQUEST& request, DWORD dwStreamID)
{
    std::string block = EncodeH2PseudoField(":scheme", m_info.bHttps ? "https" : "http") +
                        EncodeH2PseudoField(":method", request.method) + EncodeH2PseudoField(":path", request.target);
    if (block.size() > kH2MaxPayloadLen) {
        Fail(kErrBufferTooSmall, "[%d]CH2Session::Send, PackH2Uri Failed, dwStreamID[%d]", GetIndex(), dwStreamID);
        return std::nullopt;
    }
    for (const HTTP_HEADER& header : request.headers) {
        block += EncodeH2Field(header.name, header.value, m_encoderTable);
    }
    if (block.size() > kH2MaxPayloadLen) {
        Fail(kErrBufferTooSmall, "[%d]CH2Session::Send, PackH2Head Failed, dwStreamID[%d]", GetIndex(), dwStreamID);
        return std::nullopt;
    }
    return block;
}

BOOL CH2Session::Send(const H2_STREAM_REQUEST& request, DWORD dwStreamID, Lock& lock)
{
    const auto block = PackH2Head(request, dwStreamID);
    if (!block) {
        return FALSE;
    }
    const BYTE byFlags = kH2FlagEndHeaders | (request.body.empty() ? kH2FlagEndStream : 0);
    if (!SendWithHeader({UTILS_HTTP_FRAME_TYPE_HEADERS, byFlags, dwStreamID, *block})) {
        LogError("[%d]CH2Session::Send, SendWithHeader Failed, UTILS_HTTP_FRAME_TYPE_HEADERS, dwStreamID[%d]",
                 GetIndex(), dwStreamID);
        return FALSE;
    }
    m_streams.at(dwStreamID).bOpened = true;
    return SendBody(request, dwStreamID, lock);
}

// A stream that ends early, with a reply or without, is no failure here: Recv tells which it was.
BOOL CH2Session::SendBody(const H2_STREAM_REQUEST& request, DWORD dwStreamID, Lock& lock)
{
    Stream& stream = m_streams.at(dwStreamID);
    const auto room = [&] { return std::min({m_sendWindow, stream.sendWindow, int64_t{kH2MaxPayloadLen}}); };
    for (std::string_view rest = request.body; !rest.empty();) {
        if (!WaitToSend(request, lock, [&] { return stream.HasEnded() || room() > 0; })) {
            return FALSE;
        }
        if (stream.HasEnded()) {
            return TRUE;
        }
        const std::string_view payload = rest.substr(0, room());
        rest.remove_prefix(payload.size());
        m_sendWindow -= payload.size();
        stream.sendWindow -= payload.size();
        const BYTE byFlags = rest.empty() ? kH2FlagEndStream : 0;
        if (!SendWithHeader({UTILS_HTTP_FRAME_TYPE_DATA, byFlags, dwStreamID, payload})) {
            LogError("[%d]CH2Session::Send, SendWithHeader Failed, UTILS_HTTP_FRAME_TYPE_DATA, dwStreamID[%d]",
                     GetIndex(), dwStreamID);
            return FALSE;
        }
    }
    stream.bRequestSent = true;
    return TRUE;
}

BOOL CH2Session::Recv(const H2_STREAM_REQUEST& request, DWORD dwStreamID, CH2BuffStorage& reply)
{
    const DWORD dwTimeOut = request.dwRecvTimeOut != 0 ? request.dwRecvTimeOut : m_info.dwRecvTimeOut;
    const DWORD dwStart = ZRT_GetTimeTick();
    for (DWORD dwUsed = 0; dwUsed < dwTimeOut; dwUsed = ZRT_GetTimeTick() - dwStart) {
        const auto state = m_replies.Wait(dwStreamID, std::min(dwTimeOut - dwUsed, kStopCheckInterval));
        if (state == CRWContainer::State::Ready) {
            reply = m_replies.Pull(dwStreamID).value();
            return TRUE;
        }
        if (state == CRWContainer::State::Absent || request.client.IsClosing()) {
            return Fail(kErrWrongState);
        }
    }
    return Fail(kErrRecvTimeout, "[%d]CH2Session::Recv Failed, dwRecvTimeOut[%d], Error[%d], dwStreamID[%d]",
                GetIndex(), dwTimeOut, kErrRecvTimeout, dwStreamID);
}

void CH2Session::CloseStream(DWORD dwStreamID)
{
    const Stream stream = m_streams.at(dwStreamID);
    m_streams.erase(dwStreamID);
    m_replies.EraseByStreamID(dwStreamID);
    m_changed.notify_all();
    try {
        // The server would go on counting a stream that is abandoned half-way against its limit.
        if (stream.bOpened && !stream.bReset && !(stream.bRequestSent && stream.bReplied)) {
            SendNumber(UTILS_HTTP_FRAME_TYPE_RST_STREAM, dwStreamID, kH2Cancel);
        }
        if (m_bOweGoAway) {
            GoAwayWhenIdle();
        }
    } catch (const std::bad_alloc&) {
        FailSession(kErrResource);
    }
}

// A server may take this side's GOAWAY as the end of the connection, and drop the streams that are under way.
void CH2Session::GoAwayWhenIdle()
{
    m_bEnded = m_bOweGoAway = true;
    m_changed.notify_all();
    if (m_streams.empty()) {
        SendGoAway(kH2NoError);
    }
}

void CH2Session::SendGoAway(DWORD dwErrorCode)
{
    if (!std::exchange(m_bSentGoAway, true)) {
        const std::string payload = PackH2GoAwayPayload(std::max(m_iLastStreamID, 0), dwErrorCode);
        SendWithHeader({UTILS_HTTP_FRAME_TYPE_GOAWAY, 0, 0, payload});
    }
}

void CH2Session::SendNumber(BYTE byType, DWORD dwStreamID, DWORD dwNumber)
{
    SendWithHeader({byType, 0, dwStreamID, CByteWriter().U32BE(dwNumber).View()});
}

BOOL CH2Session::SendWithHeader(const H2_FRAME& frame)
{
    const int iLen = static_cast<int>(frame.payload.size());
    if (frame.payload.size() > kH2MaxPayloadLen) {
        LogDebug("CH2Session::SendWithHeader, Invalid dwSendLen[%d], type[%d]", iLen, frame.byType);
        return Fail(kErrParameter);
    }
    if (m_dwError != kErrNone) {
        return Fail(m_dwError);
    }
    if (SendNakeData(PackH2Frame(frame))) {
        return TRUE;
    }
    if (iLen == 0) {
        LogError("CH2Session::SendWithHeader, SendNakeData Failed, Error[%d], syserror[%d]", CoreBase_GetLastError(),
                 CoreBase_GetSysLastError());
    } else {
        LogError("CH2Session::SendWithHeader, SendNakeData failed, dwSendLen[%d], Error[%d], syserror[%d]", iLen,
                 CoreBase_GetLastError(), CoreBase_GetSysLastError());
    }
    return FALSE;
}

// Nothing can follow half a frame.
BOOL CH2Session::SendNakeData(std::string_view bytes)
{
    const LINK_SEND_BUF buffer = {reinterpret_cast<const BYTE*>(bytes.data()), 0, static_cast<int>(bytes.size())};
    if (m_link.SendData(&buffer, m_info.dwSendTimeOut) == buffer.iLen) {
        return TRUE;
    }
    FailSession(kErrSend);
    return Fail(kErrSend);
}

}  // namespace Pellam
