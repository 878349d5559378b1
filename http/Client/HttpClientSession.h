#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Client/ClientAuthen.h"
#include "http/Client/HttpClientTypes.h"
#include "http/Client/HttpConnectInfo.h"
#include "http/Client/HttpUrl.h"
#include "http/Client/MimeBody.h"
#include "http/Client/ReplyStream.h"
#include "http/Client/RequestHeaders.h"
#include "src/Base/Transmit/LinkInterface.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

// What a client handle stands for. Its slot's lock guards every member. An exchange gives way, with error 12, as soon
// as the member is marked closing.
//
// HttpClientSession.cpp has the settings and queries, HttpClientExchange.cpp the course of an exchange and the sending,
// and HttpClientReply.cpp the reading of an HTTP/1.1 reply.
class CHttpClientSession : public Ostrel::CMemberBase {
public:
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    BOOL SetHttpParam(DWORD dwCmdType, const void* lpName, DWORD dwNameLen, const void* lpValue, DWORD dwValueLen);
    BOOL GetHttpParam(DWORD dwCmdType, const void* lpName, DWORD dwNameLen, void* lpValue, DWORD dwValueLen) const;
    BOOL ShortLinkExchangeEx(NET_PELLAM_HTTP_EXCHANGE& exchange);

private:
    static constexpr DWORD kDefaultMaxBodyLen = 0x4000000;
    static constexpr DWORD kStatusUnauthorized = 401;

    // How one try at a request ended.
    enum class Attempt {
        Done,
        Failed,
        Broken,  // by its connection, before any reply: worth one more try
        NeedH1,  // not made: the server has no HTTP/2
    };

    BOOL SetVersion(std::string_view value);
    BOOL SetUser(const void* lpName, DWORD dwNameLen, const void* lpValue, DWORD dwValueLen);
    BOOL SetBody(std::string_view body);
    BOOL SetMimeBody(const void* lpValue, DWORD dwValueLen);
    BOOL SetTimeOut(DWORD dwCmdType, std::string_view value);
    BOOL SetCertificate(std::string_view value);
    BOOL SetMaxBodyLen(std::string_view value);
    BOOL AnnounceLength(uint64_t length);
    void DropParts();

    // The values of the last reply's headers of that name, in any case.
    std::vector<std::string> ReplyHeaders(std::string_view name) const;
    bool ReplyHeaderIs(std::string_view name, std::string_view value) const;

    BOOL TakeUrl(const NET_PELLAM_HTTP_EXCHANGE& exchange);
    bool WillAnswerChallenge() const;
    BOOL ProcessOutBuffer(NET_PELLAM_HTTP_EXCHANGE& exchange);

    // One pass: the request and its reply.
    BOOL HttpShortLinkEx(const NET_PELLAM_HTTP_EXCHANGE& exchange);
    Attempt DoH2Exchange();
    void GiveH2SessionBack();
    Attempt DoH1Exchange(const NET_PELLAM_HTTP_EXCHANGE& exchange);

    BOOL CreateLink();
    void CloseLink();
    void DestroyLink();
    Attempt ConnectionFailure() const;
    BOOL MaySendOn() const;
    int Send(std::string_view bytes, DWORD dwTimeOut = 0);
    BOOL SendHead();
    Attempt SendBody();
    Attempt SendParts();
    int SendWithinBudget(std::string_view piece, DWORD& dwBudget);

    // Waits for more of the reply, within its time-out. It may return without any.
    BOOL RecvMore(std::string& bytes, size_t most);
    BOOL RecvHttpHeader();
    BOOL RecvReplyBody(const NET_PELLAM_HTTP_EXCHANGE& exchange);
    BOOL StartRecvThread(const NET_PELLAM_HTTP_EXCHANGE& exchange);
    BOOL GetReplyBuff(uint64_t contentLen);
    BOOL RecvHttpBody(uint64_t contentLen, const NET_PELLAM_HTTP_EXCHANGE& exchange);
    BOOL RecvHttpChunkBody();
    BOOL RecvBodyWithoutLength();

    DWORD m_dwVersion = ENUM_HTTP_VERSION_1_1;
    DWORD m_dwRecvTimeOut = kDefaultHttpTimeOut;  // of the whole reply
    DWORD m_dwMaxBodyLen = kDefaultMaxBodyLen;
    std::string m_localIP;
    HTTP_CONNECT_INFO m_connect;  // the settings, with the server of the latest URL

    HTTP_URL m_url;
    CRequestHeaders m_headers{*this};
    CClientAuthen m_authen{*this, m_headers};
    std::string m_reqBody;
    CMimeBody m_parts{*this};

    Ostrel::CLinkBase* m_pLink = nullptr;
    HTTP_CONNECT_INFO m_linked;  // what m_pLink was made for
    bool m_bCloseLink = false;   // the link can carry no further request
    bool m_bNeedH1 = false;      // its server has turned out to have no HTTP/2
    std::unique_ptr<CReplyStream> m_pStream;
    int m_iH2Handle = SDK_INVALID_ID;  // a pooled session that counts this client as a user

    DWORD m_dwIterCount = 0;  // 1 in the pass that answers a challenge
    DWORD m_dwBeginTime = 0;  // when the wait for the reply began
    bool m_bHeadCompleted = false;
    bool m_bH2Reply = false;  // m_replyHead is a resolved header block, not text
    DWORD m_dwStatus = 0;
    std::string m_replyHead;
    std::string m_replyBody;
    std::string m_unCompressBuf;
};

}  // namespace Pellam
