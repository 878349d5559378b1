#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Client/HttpConnectInfo.h"
#include "http/Client/RequestHeaders.h"
#include "http/Http2/DynamicStable.h"
#include "http/Http2/H2FrameReader.h"
#include "http/Http2/RWContainer.h"
#include "src/Base/Transmit/LongLinkPrivate.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

class CH2ClientMgr;

enum class H2Support { Unknown = 0, Ready = 1, Absent = 2 };

enum class H2Outcome {
    Replied,
    Failed,
    Refused,  // the server has not acted on the request, so it can be sent again
};

// One exchange. Nothing in it is owned.
struct H2_STREAM_REQUEST {
    std::string_view method;
    std::string_view target;
    const std::vector<HTTP_HEADER>& headers;
    std::string_view body;
    DWORD dwRecvTimeOut;
    DWORD dwMaxBodyLen;
    const Ostrel::CMemberBase& client;  // the exchange gives way when this is marked closing
};

// One pooled HTTP/2 connection, on which each exchange is a stream. Its users send and wait on their own threads, and
// the long link delivers the server's frames. A released session is one that is marked closing: it has no users and
// takes none.
//
// H2Session.cpp has the set-up and the life in the pool, H2SessionSend.cpp a stream's course, and H2SessionRecv.cpp the
// server's frames.
class CH2Session : public Ostrel::CMemberBase {
public:
    explicit CH2Session(CH2ClientMgr& pool) : m_pool(pool) {}

    // Connects to the server of an HTTP_CONNECT_INFO. Whoever starts the session is its first user.
    BOOL Start(void* pParams) override;
    BOOL Stop() override;

    // Finds out whether the server has HTTP/2, and if so makes the session ready. Called once, after Start.
    H2Support DoH2Test();

    bool AddUserIfReusable(const HTTP_CONNECT_INFO& info);
    void RemoveUser();
    bool MarkReleasedIfUnused();

    // Errors: 8 the request cannot be sent, 10 no reply in time, 11 the server reset the stream or broke the protocol,
    // 12 the client is closing, 43 the header block or the reply is too large, or the error that ended the link.
    H2Outcome SendWithRecv(const H2_STREAM_REQUEST& request, CH2BuffStorage& reply);

private:
    using Lock = std::unique_lock<std::mutex>;

    static constexpr int64_t kInitialWindow = 65535;

    // The stream that exhausts the session, give or take those of users that were admitted together.
    static constexpr int kLastReusedStreamID = 2045;

    // What is known of a stream beside its reply, which is in m_replies. It lives as long as its SendWithRecv.
    struct Stream {
        int64_t sendWindow = 0;
        DWORD dwUnacknowledged = 0;  // received, but not yet given back to the server's window
        bool bOpened = false;        // the server has been sent its headers
        bool bRequestSent = false;
        bool bReplied = false;
        bool bReset = false;  // by the server
        bool bRefused = false;
        DWORD dwError = 0;

        bool HasEnded() const { return bReplied || dwError != 0; }
    };

    // A header block whose last frame has not arrived.
    struct PendingBlock {
        DWORD dwStreamID;
        bool bEndStream;
        bool bPromise;
        std::string bytes;
    };

    H2Support Negotiate(std::string& received);
    bool IsALPNContainH2();
    H2Support RecvH1Header(std::string& received);
    BOOL RecvSM(std::string& received);
    BOOL RecvWithin(DWORD dwStart, std::string& received, size_t most);
    BOOL RegisterToHeartbeatProxy();
    static void HeartbeatProxy(void* pUserData);
    void DoHeartbeat();

    static BOOL ProHttpDataCBStatic(void* pUserdata, BYTE* pBuf, DWORD dwLen, DWORD dwStatus);
    H2Outcome RunStream(const H2_STREAM_REQUEST& request, DWORD dwStreamID, Lock& lock, CH2BuffStorage& reply);
    BOOL Recv(const H2_STREAM_REQUEST& request, DWORD dwStreamID, CH2BuffStorage& reply);

    // The rest need m_lock, which those that are given it let go of while they wait.
    bool IsCanReuse() const;
    BOOL SendSM();

    template <typename Condition>
    BOOL WaitToSend(const H2_STREAM_REQUEST& request, Lock& lock, Condition condition);
    BOOL Send(const H2_STREAM_REQUEST& request, DWORD dwStreamID, Lock& lock);
    BOOL SendBody(const H2_STREAM_REQUEST& request, DWORD dwStreamID, Lock& lock);
    std::optional<std::string> PackH2Head(const H2_STREAM_REQUEST& request, DWORD dwStreamID);
    void CloseStream(DWORD dwStreamID);
    BOOL SendWithHeader(const H2_FRAME& frame);
    BOOL SendNakeData(std::string_view bytes);
    void SendNumber(BYTE byType, DWORD dwStreamID, DWORD dwNumber);
    void SendGoAway(DWORD dwErrorCode);
    void GoAwayWhenIdle();

    BOOL ProHttpDataCB(std::string_view bytes);
    BOOL ParseH2Body(const H2_FRAME& frame);
    BOOL TakeStreamData(const H2_FRAME& frame);
    BOOL TakePromise(const H2_FRAME& frame);
    BOOL TakeBlockFragment(const H2_FRAME& frame, std::string_view fragment);
    BOOL ReplyControlFrame(const H2_FRAME& frame);
    BOOL ApplySettings(std::string_view payload);
    BOOL WidenWindow(DWORD dwStreamID, DWORD dwIncrement);
    void TakeReset(DWORD dwStreamID, DWORD dwErrorCode);
    void TakeGoAway(DWORD dwLastStreamID);
    void PushToContainer(DWORD dwStreamID, std::string_view head, std::string_view body, bool bEnd);
    void AcknowledgeData(DWORD dwStreamID, DWORD dwLen, DWORD& dwUnacknowledged);
    Stream* FindOpenStream(DWORD dwStreamID);
    void FailStream(DWORD dwStreamID, DWORD dwError, bool bRefused = false);
    void FailSession(DWORD dwError);

    CH2ClientMgr& m_pool;
    HTTP_CONNECT_INFO m_info;                // constant after Start
    int m_iHeartbeatProxy = SDK_INVALID_ID;  // constant after DoH2Test
    CRWContainer m_replies;

    std::mutex m_lock;                  // orders the frames that are sent, and guards the members down to m_block
    std::condition_variable m_changed;  // a window has opened, or a stream has ended
    bool m_bReady = false;
    bool m_bEnded = false;      // it opens no further stream
    bool m_bOweGoAway = false;  // and says so when the last one is through
    bool m_bSentGoAway = false;
    DWORD m_dwError = 0;  // why nothing more is sent or received
    DWORD m_dwUsers = 1;
    DWORD m_dwIdleSince = 0;
    int m_iLastStreamID = -1;
    std::map<DWORD, Stream> m_streams;
    size_t m_peerMaxStreams = SIZE_MAX;
    int64_t m_peerInitialWindow = kInitialWindow;
    int64_t m_sendWindow = kInitialWindow;
    DWORD m_dwUnacknowledged = 0;
    CDynamicStable m_encoderTable;
    CDynamicStable m_decoderTable;
    CH2FrameReader m_reader;
    std::optional<PendingBlock> m_block;

    Ostrel::CLongLinkPrivate m_link;  // last, so that delivery has ended before the rest goes
};

}  // namespace Pellam
