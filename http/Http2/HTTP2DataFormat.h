#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "http/Http2/DynamicStable.h"
#include "http/Http2/H2FrameReader.h"
#include "http/Http2/RWContainer.h"
#include "http/Server/HttpParam.h"
#include "http/Server/HttpServerTypes.h"

namespace Pellam {

// The server's side of one HTTP/2 connection, without the socket: it gathers requests from bytes and packs replies. It
// applies no settings and keeps no flow-control windows, and a header block has to fit one frame.
//
// One thread at a time calls WriteData. Any thread may call the rest, also the callback, which runs under no lock.
class CHTTP2DataFormat {
public:
    // The frame type under which the client's preface is reported.
    static constexpr BYTE kPrefaceArrived = 254;

    // Gets the DATA or HEADERS frame that completes a request, and every frame of another type.
    using Callback = void (*)(const H2_FRAME& frame, void* pUser);

    CHTTP2DataFormat(Callback fnCB, void* pUser) : m_fnCB(fnCB), m_pUser(pUser) {}

    // dwStatus is the link's. After a failure, with error 11 or 41, the connection is beyond use.
    BOOL WriteData(std::string_view bytes, DWORD dwStatus);

    DWORD GetLastStreamID() const { return m_dwLastStreamID; }
    bool HasOpenStream() const { return !m_received.IsEmpty(); }

    // A request can be read from its completion until ClearStream, or until the peer resets it. Errors: 17 no such
    // request or header, 43 the value does not fit.
    BOOL GetGeneralInfo(DWORD dwStreamID, NET_PELLAM_HTTP_GENERAL_REQ* pStru) const;
    BOOL GetValueByContentName(DWORD dwStreamID, std::string_view name, char* pValue, DWORD dwInLen) const;
    std::optional<std::string> GetDataByStreamID(DWORD dwStreamID) const { return m_received.PeekBody(dwStreamID); }

    // Headers and body bytes add up; the status is the last one set, or 200.
    BOOL SetHttpParam(DWORD dwStreamID, const HTTP_REPLY_PARAM& param);

    // Takes the reply's header block and body out. Nothing, with error 12, for a stream that is not open.
    std::optional<CH2BuffStorage> PullReply(DWORD dwStreamID);

    void ClearStream(DWORD dwStreamID);

private:
    BOOL ReadPreface(std::string_view& bytes);
    BOOL WriteDataPrivate(std::string_view bytes);
    BOOL ParseH2Head(const H2_FRAME& frame);
    BOOL ParseH2Body(const H2_FRAME& frame);
    BOOL PushToRecvContainer(const H2_FRAME& frame, std::string_view content);
    void ProcessRecvStream(const H2_FRAME& frame);

    BOOL PackStatus(DWORD dwStreamID, DWORD dwStatus);
    BOOL PushToSendContainer(DWORD dwStreamID, std::string_view name, std::string_view value);
    BOOL PushBody(DWORD dwStreamID, std::string_view body);

    const Callback m_fnCB;
    void* const m_pUser;

    // The receiving thread's own.
    std::string m_preface;
    CH2FrameReader m_reader;
    CDynamicStable m_decoderTable;

    std::atomic<DWORD> m_dwLastStreamID{0};
    CRWContainer m_received;
    CRWContainer m_replies;
    CDynamicStable m_encoderTable;

    // Kept apart from the other fields, since it has to come first whenever it was set.
    std::mutex m_statusLock;
    std::map<DWORD, DWORD> m_statuses;  // by stream; guarded by m_statusLock
};

}  // namespace Pellam
