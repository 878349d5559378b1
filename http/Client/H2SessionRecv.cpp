#include "http/Client/H2Session.h"

#include <new>
#include <utility>

#include "http/Http2/Hpack.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr DWORD kWithoutReservedBit = 0x7FFFFFFF;
constexpr WORD kSettingMaxConcurrentStreams = 3;
constexpr WORD kSettingInitialWindowSize = 4;

// Half of the window that the server starts with.
constexpr DWORD kWindowUpdateStep = 32768;

DWORD StreamOf(const H2_FRAME& frame)
{
    return frame.dwStreamID & kWithoutReservedBit;
}

}  // namespace

BOOL CH2Session::ProHttpDataCBStatic(void* pUserdata, BYTE* pBuf, DWORD dwLen, DWORD dwStatus)
{
    if (!pUserdata) {
        LogError("CH2Session::ProHttpDataCBStatic, NULL == pUserdata");
        return FALSE;
    }
    auto& session = *static_cast<CH2Session*>(pUserdata);
    const Lock lock(session.m_lock);
    if (dwStatus == kErrRecvTimeout) {
        session.m_bEnded = true;  // the streams that are waiting have time-outs of their own
        return FALSE;
    }
    if (dwStatus == kErrNone) {
        try {
            return session.ProHttpDataCB(AsBytes(pBuf, dwLen));
        } catch (const std::bad_alloc&) {
            dwStatus = kErrResource;
        }
    }
    session.FailSession(dwStatus);
    return FALSE;
}

BOOL CH2Session::ProHttpDataCB(std::string_view bytes)
{
    CH2FrameReader::Result result;
    do {
        result = m_reader.Read(bytes);
    } while (result == CH2FrameReader::Result::Frame && ParseH2Body(m_reader.Frame()));

    if (result == CH2FrameReader::Result::NeedMore) {
        return TRUE;
    }
    if (result == CH2FrameReader::Result::TooLong) {
        LogDebug("CH2Session::ParseH2Head, Invalid m_dwBodyLen[%d], Type[%d]", m_reader.AnnouncedLen(),
                 m_reader.Frame().byType);
        Fail(kErrBadData);
    }
    const DWORD dwError = CoreBase_GetLastError() == kErrResource ? kErrResource : kErrBadData;
    SendGoAway(kH2ConnectError);
    FailSession(dwError);
    return Fail(dwError);
}

// FALSE for a frame that ends the connection.
BOOL CH2Session::ParseH2Body(const H2_FRAME& frame)
{
    const bool bContinuation = frame.byType == UTILS_HTTP_FRAME_TYPE_CONTINUATION;
    if (m_block ? !bContinuation || StreamOf(frame) != m_block->dwStreamID : bContinuation) {
        return Fail(kErrBadData, "CH2Session::ParseH2Body, Frame out of order, Type[%d]", frame.byType);
    }
    if (bContinuation) {
        return TakeBlockFragment(frame, frame.payload);
    }
    if (frame.byType == UTILS_HTTP_FRAME_TYPE_PUSH_PROMISE) {
        return TakePromise(frame);
    }
    if (frame.CarriesStreamData()) {
        return TakeStreamData(frame);
    }
    return ReplyControlFrame(frame) ||
           Fail(kErrBadData, "CH2Session::ParseH2Body, Invalid control frame, Type[%d], m_dwBodyLen[%d]", frame.byType,
                m_reader.AnnouncedLen());
}

BOOL CH2Session::TakeStreamData(const H2_FRAME& frame)
{
    const auto content = GetH2FrameContent(frame);
    if (!content) {
        const BYTE byPadLen = frame.HasFlag(kH2FlagPadded) ? CByteReader(frame.payload).U8() : 0;
        return Fail(kErrBadData, "CH2Session::ParseH2Body, Invalid Length, byPadLen[%d], m_dwBodyLen[%d]", byPadLen,
                    m_reader.AnnouncedLen());
    }
    const DWORD dwStreamID = StreamOf(frame);
    const bool bEnd = frame.HasFlag(kH2FlagEndStream);
    if (frame.byType == UTILS_HTTP_FRAME_TYPE_HEADERS) {
        m_block = {dwStreamID, bEnd, false, {}};
        return TakeBlockFragment(frame, *content);
    }

    PushToContainer(dwStreamID, {}, *content, bEnd);

    // Padding counts, and so does the data of streams that nobody waits for any more.
    const auto dwLen = static_cast<DWORD>(frame.payload.size());
    AcknowledgeData(0, dwLen, m_dwUnacknowledged);
    if (Stream* pStream = FindOpenStream(dwStreamID)) {
        AcknowledgeData(dwStreamID, dwLen, pStream->dwUnacknowledged);
    }
    return TRUE;
}

void CH2Session::AcknowledgeData(DWORD dwStreamID, DWORD dwLen, DWORD& dwUnacknowledged)
{
    dwUnacknowledged += dwLen;
    if (dwUnacknowledged >= kWindowUpdateStep) {
        SendNumber(UTILS_HTTP_FRAME_TYPE_WINDOW_UPDATE, dwStreamID, std::exchange(dwUnacknowledged, 0));
    }
}

// Nobody wants what a server pushes, but the promise's header block changes the decoder's table like any other.
BOOL CH2Session::TakePromise(const H2_FRAME& frame)
{
    const H2_FRAME padded = {UTILS_HTTP_FRAME_TYPE_DATA, frame.byFlags, frame.dwStreamID, frame.payload};
    CByteReader in(GetH2FrameContent(padded).value_or(""));
    const DWORD dwPromisedID = in.U32BE() & kWithoutReservedBit;
    if (!in.Ok()) {
        return Fail(kErrBadData);
    }
    SendNumber(UTILS_HTTP_FRAME_TYPE_RST_STREAM, dwPromisedID, kH2Cancel);
    m_block = {StreamOf(frame), false, true, {}};
    return TakeBlockFragment(frame, in.Rest());
}

BOOL CH2Session::TakeBlockFragment(const H2_FRAME& frame, std::string_view fragment)
{
    m_block->bytes.append(fragment);
    const bool bTooLong = m_block->bytes.size() > kH2MaxHeadLen;
    if (!bTooLong && !frame.HasFlag(kH2FlagEndHeaders)) {
        return TRUE;
    }
    const PendingBlock block = *std::exchange(m_block, std::nullopt);
    const auto head = bTooLong ? std::nullopt : UpdateH2DynamicTable(block.bytes, m_decoderTable);
    if (!head) {
        return Fail(bTooLong ? kErrBadData : CoreBase_GetLastError(),
                    "CH2Session::PushToContainer, push Failed, dwStreamID[%d]", block.dwStreamID);
    }
    const bool bInterim = !block.bEndStream && StartsWith(GetH2ValueByName(":status", *head).value_or(""), "1");
    if (!block.bPromise && !bInterim) {
        PushToContainer(block.dwStreamID, *head, {}, block.bEndStream);
    }
    return TRUE;
}

// What comes for a stream that has ended or was given up is dropped.
void CH2Session::PushToContainer(DWORD dwStreamID, std::string_view head, std::string_view body, bool bEnd)
{
    Stream* pStream = FindOpenStream(dwStreamID);
    if (!pStream) {
        return;
    }
    if (!m_replies.Push(dwStreamID, head, body, bEnd)) {
        LogError("CH2Session::PushToContainer, push Failed, dwStreamID[%d]", dwStreamID);
        FailStream(dwStreamID, CoreBase_GetLastError());
    } else if (bEnd) {
        pStream->bReplied = true;
        m_changed.notify_all();
    }
}

// FALSE for a frame that is too short for its type. Unknown types are passed over.
BOOL CH2Session::ReplyControlFrame(const H2_FRAME& frame)
{
    CByteReader in(frame.payload);
    const DWORD dwNumber = in.U32BE();
    switch (frame.byType) {
    case UTILS_HTTP_FRAME_TYPE_SETTINGS:
        if (!ApplySettings(frame.payload)) {
            return FALSE;
        }
        [[fallthrough]];
    case UTILS_HTTP_FRAME_TYPE_PING:
        if (const auto acknowledgement = GetH2Acknowledgement(frame)) {
            SendWithHeader(*acknowledgement);
        }
        return TRUE;
    case UTILS_HTTP_FRAME_TYPE_RST_STREAM:
        TakeReset(StreamOf(frame), dwNumber);
        return in.Ok();
    case UTILS_HTTP_FRAME_TYPE_GOAWAY:
        // One without a payload says nothing about the streams under way.
        TakeGoAway(in.Ok() ? dwNumber & kWithoutReservedBit : kWithoutReservedBit);
        return TRUE;
    case UTILS_HTTP_FRAME_TYPE_WINDOW_UPDATE:
        return in.Ok() && WidenWindow(StreamOf(frame), dwNumber & kWithoutReservedBit);
    default:
        return TRUE;
    }
}

BOOL CH2Session::WidenWindow(DWORD dwStreamID, DWORD dwIncrement)
{
    Stream* pStream = FindOpenStream(dwStreamID);
    if (dwStreamID != 0 && !pStream) {
        return TRUE;
    }
    int64_t& window = pStream ? pStream->sendWindow : m_sendWindow;
    window += dwIncrement;
    m_changed.notify_all();
    return window <= kWithoutReservedBit;
}

BOOL CH2Session::ApplySettings(std::string_view payload)
{
    for (CByteReader in(payload); in.Left() > 0;) {
        const WORD wSetting = in.U16BE();
        const DWORD dwValue = in.U32BE();
        if (!in.Ok()) {
            return FALSE;
        }
        if (wSetting == kSettingMaxConcurrentStreams) {
            m_peerMaxStreams = dwValue;
        } else if (wSetting == kSettingInitialWindowSize) {
            for (auto& [dwStreamID, stream] : m_streams) {
                stream.sendWindow += dwValue - m_peerInitialWindow;
            }
            m_peerInitialWindow = dwValue;
        }
    }
    m_changed.notify_all();
    return TRUE;
}

// A server that has replied in full may reset the stream to stop the rest of the request; its reply stands.
void CH2Session::TakeReset(DWORD dwStreamID, DWORD dwErrorCode)
{
    if (const auto found = m_streams.find(dwStreamID); found != m_streams.end()) {
        found->second.bReset = true;
        FailStream(dwStreamID, kErrBadData, dwErrorCode == kH2RefusedStream);
    }
}

void CH2Session::TakeGoAway(DWORD dwLastStreamID)
{
    for (auto later = m_streams.upper_bound(dwLastStreamID); later != m_streams.end(); ++later) {
        TakeReset(later->first, kH2RefusedStream);
    }
    GoAwayWhenIdle();
}

CH2Session::Stream* CH2Session::FindOpenStream(DWORD dwStreamID)
{
    const auto found = m_streams.find(dwStreamID);
    return found == m_streams.end() || found->second.HasEnded() ? nullptr : &found->second;
}

void CH2Session::FailStream(DWORD dwStreamID, DWORD dwError, bool bRefused)
{
    if (Stream* pStream = FindOpenStream(dwStreamID)) {
        pStream->dwError = dwError;
        pStream->bRefused = bRefused;
        m_replies.EraseByStreamID(dwStreamID);
        m_changed.notify_all();
    }
}

void CH2Session::FailSession(DWORD dwError)
{
    if (m_dwError == kErrNone) {
        m_dwError = dwError;
    }
    m_bEnded = true;
    for (const auto& [dwStreamID, stream] : m_streams) {
        FailStream(dwStreamID, m_dwError);
    }
    m_changed.notify_all();
}

}  // namespace Pellam
