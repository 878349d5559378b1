#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include "http/Http2/HTTP2DataFormat.h"
#include "http/Server/HTTPClientReqParse.h"
#include "http/Server/HttpConnectionParam.h"
#include "http/Server/HttpParam.h"
#include "http/Server/HttpServerPack.h"
#include "src/Base/Transmit/LongLinkPrivate.h"
#include "src/Base/Utils/Gate.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

// One accepted connection. Three kinds of thread meet in it:
//
//   - the one that receives, which parses and reports requests;
//   - the pool of the listener's timer proxy, which counts silence at each tick and reports the end;
//   - callers, under the slot's lock: a read lock for GetHttpParam, the write lock for the rest.
//
// The first two take no slot lock, and hold no lock of the session while the listener's callback runs.
class CHttpServerSession : public Ostrel::CMemberBase {
public:
    enum class Protocol {
        Automatic,  // HTTP/1.1 until ALPN or the first request's upgrade settles it
        Http2,
        Http1Only,
    };

    // Listeners make every connection with the default, whatever their protocol mode.
    explicit CHttpServerSession(Protocol protocol = Protocol::Http1Only) : m_protocol(protocol) {}
    ~CHttpServerSession() override { Release(); }

    // pParam is an HTTP_CONNECTION_PARAM. After a failure the socket is still the caller's.
    BOOL Start(void* pParam) override;

    // Waits for running callbacks; none follows.
    BOOL Stop() override;

    BOOL GetHttpParam(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param);

    // The method and target that GetHttpParam gives in its general record, and its failures, without the record.
    BOOL GetRequestLine(DWORD dwStreamID, BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]);
    BOOL SetHttpParam(DWORD dwStreamID, const HTTP_REPLY_PARAM& param);

    // Sends the reply. Returns the body bytes sent, or -1.
    int ShortLinkExchange(DWORD dwStreamID);

    BOOL SetLinkForceClose() { return m_LongCtrl.SetLinkForceClose(); }
    int GetListenHandle() const { return m_iListenHandle; }

private:
    enum ExceptionState : BYTE {
        EXCEPTION_STATE_RUNNING = 0,
        EXCEPTION_STATE_IDLE_END = 1,      // ended with no request pending; not reported yet
        EXCEPTION_STATE_REPORTED = 2,      // or stopped
        EXCEPTION_STATE_CUSTOM_CLOSE = 3,  // the peer closed; not reported yet
    };

    // What one receive callback was given.
    struct Received {
        std::string_view bytes;
        DWORD dwStatus;
        DWORD dwSysError;

        DWORD Length() const { return static_cast<DWORD>(bytes.size()); }
        bool IsPeerClose() const;
    };

    static BOOL ProHttpDataCBStatic(void* pUserData, BYTE* pBuf, DWORD dwLen, DWORD dwStatus);
    static void HTTPClientReqParseCB(BYTE* pData, DWORD dwLen, DWORD dwStatus, void* pUser);
    static void H2ParseCBStatic(const H2_FRAME& frame, void* pUser);
    static void HeartbeatProxy(void* pUserData);

    BOOL CreateLink(const HTTP_CONNECTION_PARAM& param);
    void ChooseProtocolByAlpn();
    BOOL RegisterToHeartbeatProxy(int iProxyID);
    BOOL StartReceiving();
    void Release();

    BOOL ProHttpDataCB(const Received& received);
    BOOL DrainAfterLastRequest(const Received& received);
    void OfferBodyRoom();
    void EndReceiving(const Received& received);
    // Whether the end is reported at once, or with the next tick, which leaves a caller time for a reply under way.
    enum class Report { kNow, kWithTick };
    void NoteEnd(ExceptionState state, Report report);
    void ReportSoon();
    void EndAfterReply();
    BOOL DoExchange();
    bool ClaimReport(ExceptionState state);
    void CallBackMsg(DWORD dwStatus, BYTE* pData = nullptr, DWORD dwLen = 0, DWORD dwStreamID = 0);

    std::optional<BOOL> AnswerQuestion(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param);
    std::optional<BOOL> AnswerMimeQuestion(const HTTP_REQUEST_PARAM& param);
    BOOL GetGeneralInfo(DWORD dwStreamID, const HTTP_REQUEST_PARAM& param);
    BOOL SetBoundary(DWORD dwStreamID, const HTTP_REPLY_PARAM& param);
    BOOL SetReplyValue(DWORD dwStreamID, const HTTP_REPLY_PARAM& param)
    {
        return IsHttp2() ? SetStreamReplyValue(dwStreamID, param) : m_pack.SetHttpParam(param);
    }
    BOOL SetStreamReplyValue(DWORD dwStreamID, const HTTP_REPLY_PARAM& param);
    int SendReply(DWORD dwStreamID);
    int SendNakeData(std::string_view bytes);

    // Held for each write to the link. Only a connection that speaks HTTP/2, or may still switch to it, writes from its
    // receive thread as well; every other write comes from a caller that holds the slot's write lock, which keeps the
    // writes apart already.
    std::unique_lock<std::mutex> LockSending()
    {
        return m_protocol == Protocol::Http1Only ? std::unique_lock<std::mutex>() : std::unique_lock(m_sendLock);
    }
    bool IsHttp2() const { return m_protocol == Protocol::Http2; }

    // These are in HttpServerSessionH2.cpp.
    BOOL CheckH2cUpgrade();
    BOOL SendH2cUpgradeReply();
    BOOL ProH2DataCB(const Received& received);
    void H2ParseCB(const H2_FRAME& frame);
    void ReportH2Request(DWORD dwStreamID);
    void ReplyControlFrame(const H2_FRAME& frame);
    void SendGoAway(DWORD dwErrorCode);
    int H2ShortExchange(DWORD dwStreamID);
    int SendDataWithH2Header(const H2_FRAME& frame);

    // Fixed by Start.
    std::optional<Ostrel::CGatePass> m_listenerPass;  // first, so that it is the last member to go
    int m_iListenHandle = SDK_INVALID_ID;
    std::atomic<int> m_iProxyID{SDK_INVALID_ID};
    HTTP_SERVER_DATA_CB m_fnCB = nullptr;
    void* m_pUserData = nullptr;
    bool m_bHttps = false;
    DWORD m_dwLimitCnt = 0;

    std::atomic<Protocol> m_protocol;
    std::atomic<ExceptionState> m_byExceptionCallState{EXCEPTION_STATE_RUNNING};
    std::atomic<DWORD> m_dwRecvTimeOutCnt{0};  // ticks without data
    std::atomic<DWORD> m_dwLastStats{0};       // the last receive's status, or why its bytes were refused
    std::atomic<DWORD> m_dwSendTimeOut{kDefaultTimeOut};
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bRecvEnded{false};
    std::atomic<bool> m_bNeedHead{true};
    std::atomic<bool> m_bBoundary{false};

    // Guarded by the slot's lock.
    CHttpServerPack m_pack;
    bool m_bStreamStarted = false;  // the head of a multipart/mixed stream is out

    // These lock themselves.
    CHTTPClientReqParse m_parser;
    CHTTP2DataFormat m_h2Format{H2ParseCBStatic, this};

    std::mutex m_sendLock;  // taken by LockSending, after any other lock
    Ostrel::CLongLinkPrivate m_LongCtrl;
};

}  // namespace Pellam
