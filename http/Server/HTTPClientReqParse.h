#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Server/BodyBuffer.h"
#include "http/Server/HttpServerTypes.h"

namespace Pellam {

// Turns the bytes of one HTTP/1.1 connection into requests, one at a time, and answers questions about the current one.
//
// One thread at a time calls WriteData. Any thread may ask questions or call Reset, also the callback, which runs
// without the parser's lock. Only WriteData changes the body, so the bytes that the callback got stay in place
// meanwhile. NeedsData and CanSendData take no lock: they read the phase alone, which is as old by the time they
// return as it would be under the lock.
class CHTTPClientReqParse {
public:
    // dwStatus is ENUM_HTTP_MSG_REQUEST, ENUM_HTTP_MSG_BODY_PIECE or ENUM_HTTP_MSG_MIME_REQUEST.
    using Callback = void (*)(BYTE* pData, DWORD dwLen, DWORD dwStatus, void* pUser);

    // Whether the CR LF in front of a boundary belongs to the boundary or, if it is there at all, to the part's data.
    enum class MimeMode { Strict, Lenient };

    // Settings, made before the first WriteData. The filter list may be NULL, and has to outlive the parser's use.
    void SetCallBack(Callback fnCB, void* pUser);
    void SetMaxContentLen(DWORD dwMaxLen) { m_dwMaxContentLen = dwMaxLen; }
    void SetURLFilterList(const NET_PELLAM_URL_FILTER_LIST* pList) { m_pURLFilterList = pList; }

    // The bytes behind the end of a request begin the next one, once the callback has answered the first (has called
    // Reset); if it has not, they are refused. Empty lines in front of a request line are passed over. After a request
    // that asks for the end of its connection, every byte is dropped, whatever it is: the connection takes no further
    // request. After a failure the connection is beyond use; the last error is 11 malformed (two Content-Length headers
    // that differ among them, bytes behind a request that waits for its answer), 41 head too long or no memory, 43 body
    // too large.
    BOOL WriteData(std::string_view bytes);

    // Where the link may receive the next bytes of a body larger than `least`, so that WriteData takes them where they
    // lie: the room behind what the body holds, within what is due. Nothing for other requests and phases. Only the
    // thread that calls WriteData may ask, and the room is valid until its next WriteData.
    std::optional<CBodyBuffer::Room> BodyRoom(size_t least);

    // Forgets the request, to make way for the next. A stream stays a stream, and a connection that has had its last
    // request takes no other.
    void Reset();

    // Whether a request that asks for the end of the connection has been complete: what follows it is dropped.
    bool HadLastRequest() const { return m_bHadLastRequest; }

    bool HasHeadBytes() const;

    // A stream both wants bytes and can be answered; any other request does one or the other.
    bool NeedsData() const;
    bool CanSendData() const;

    // What the request wants of its connection after the reply: the end when a Connection header says "close", or when
    // it is an HTTP/1.0 request that does not say "keep-alive"; an HTTP/1.0 request that says it keeps the connection
    // only if the reply says so too. Kept while the head is incomplete.
    enum class ConnectionWish { kKeep, kKeepIfSaid, kEnd };
    ConnectionWish WishForConnection() const;

    // These need a complete head (else error 12), and one that parses (else 11).
    BOOL GetValueByContentName(std::string_view name, char* pValue, DWORD dwValueLen) const;
    BOOL GetGeneralInfo(NET_PELLAM_HTTP_GENERAL_REQ* pInfo) const;
    BOOL GetGeneralInfoV2(NET_PELLAM_HTTP_GENERAL_REQ_V2* pInfo) const;

    // The method and target of GetGeneralInfo, with its checks and failures, without the rest of the record.
    BOOL GetRequestLine(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const;

    // These need a complete multipart request, and find its parts only while its callback runs. dwInLen is in bytes.
    // The count is of the parts that begin at a delimiter and end at the next, as the lenient mode finds them: no fewer
    // than either mode fills records for.
    BOOL GetMimeCount(DWORD& dwCount) const;
    BOOL GetMimeContent(NET_PELLAM_MIME_INFO* pParts, DWORD dwInLen, MimeMode mode) const;
    BOOL GetMimeContentEx(NET_PELLAM_MIME_INFO_EX* pParts, DWORD dwInLen, MimeMode mode) const;

    static bool MatchUrl(const char* pUrl, const char* pUrlFilter);

private:
    using Lock = std::unique_lock<std::mutex>;

    enum class Phase {
        Head,
        Body,  // m_needContentLen bytes are due
        Complete,
        Stream,
    };

    // These take what they use from the front of the bytes.
    BOOL WriteRequest(Lock& lock, std::string_view& bytes);
    BOOL WriteHead(std::string_view& bytes);
    BOOL WriteBody(Lock& lock, std::string_view& bytes);
    BOOL WriteStream(Lock& lock, std::string_view& bytes);

    // What a head says of its body, and of the credentials it carries.
    struct HEAD_FACTS {
        std::optional<std::string_view> length;   // the first Content-Length
        std::optional<uint64_t> lengthValue;      // its number, when it is one
        bool bOtherLength = false;                // a later Content-Length announces another length: no telling the end
        std::optional<std::string_view> codings;  // the first Transfer-Encoding
        size_t longestLine = 0;                   // no text longer than this lies within a line
        bool bSaysClose = false;                  // a Connection header holds "close"
        bool bSaysKeepAlive = false;              // or "keep-alive"
    };

    // The lines of the head after its request line.
    struct LINES {
        const std::string_view* pBegin;
        const std::string_view* pEnd;
        const std::string_view* begin() const { return pBegin; }
        const std::string_view* end() const { return pEnd; }
    };
    LINES HeaderFields() const;

    // The lines of a complete head, the request line first, without their ends, and what they say; and the value of
    // the first header of the name among them.
    void IndexHead();
    void MoveLines(const char* pFrom);
    HEAD_FACTS ReadHeadFacts();
    std::optional<std::string_view> FindHeader(std::string_view name) const;

    // The request line as ParseFirstLine reads it, kept for the questions when it parses. One that does not is read
    // again by each question, which logs why.
    void KeepRequestLine();

    static ConnectionWish WishOf(std::string_view requestLine, const HEAD_FACTS& facts);
    BOOL GetContentLen(const HEAD_FACTS& facts);
    BOOL ReadBoundary(const HEAD_FACTS& facts);
    BOOL ExpectBody(std::optional<uint64_t> length);  // the announced length, if it is a number
    bool MatchesFilter() const;
    BOOL Store(std::string_view bytes, size_t expectedSize);
    void Finish(Lock& lock, size_t surplus);

    // The lock is taken again when the callback returns, unless this is the request's last word.
    enum class Then { Relock, StayUnlocked };
    void Deliver(Lock& lock, DWORD dwStatus, Then then = Then::Relock);
    bool IsAnswerable() const
    {
        const Phase phase = m_phase;
        return phase == Phase::Complete || phase == Phase::Stream;
    }

    BOOL ReadGeneralInfo(void* pInfo, size_t size) const;
    BOOL ParseHTTPHeader(NET_PELLAM_HTTP_GENERAL_REQ_V2& info) const;
    bool ParseMethodAndTarget(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const;  // m_lock held
    BOOL ParseRequestLine(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const;
    BOOL ParseFirstLine(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const;
    BOOL ParseMethod(BYTE& byMethod) const;
    BOOL ParseUrl(char (&szUrl)[MAX_UTILS_HTTP_URL]) const;
    // The head's text before its first space, and that between its first two spaces, each when it is there and fits.
    std::optional<std::string_view> MethodWord(size_t space) const;
    std::optional<std::string_view> RawTarget(size_t space) const;
    size_t FirstSpace() const { return std::string_view(m_head).find(' '); }
    std::optional<std::string_view> DigestParameters() const;  // those of a Digest Authorization header
    BOOL ParseAuthenticate(NET_PELLAM_HTTP_GENERAL_REQ_V2& info) const;
    BOOL ProcessDigestAuthen(std::string_view parameters, NET_PELLAM_HTTP_GENERAL_REQ_V2& info) const;

    bool HasUsableBoundary() const;
    BOOL ParseMine(void* pParts, DWORD dwInLen, size_t recordSize, MimeMode mode) const;
    BOOL ParseSingleMime(std::string_view part, NET_PELLAM_MIME_INFO_EX& info) const;

    Callback m_fnCB = nullptr;
    void* m_pUser = nullptr;
    DWORD m_dwMaxContentLen = kMaxBodyLen;
    const NET_PELLAM_URL_FILTER_LIST* m_pURLFilterList = nullptr;

    mutable std::mutex m_lock;  // guards the members below; the phase and the mark are changed only under it
    std::atomic<Phase> m_phase{Phase::Head};
    std::atomic<bool> m_bHadLastRequest{false};
    std::string m_head;
    std::vector<std::string_view> m_headLines;        // in m_head
    std::optional<std::string_view> m_authorization;  // in m_head: the first Authorization value
    bool m_bRequestLine = false;                      // the request line parses into these two
    BYTE m_byMethod = 0;
    std::string_view m_target;              // in m_head, before decoding
    std::optional<std::string> m_boundary;  // set for multipart/form-data
    ConnectionWish m_wish = ConnectionWish::kKeep;
    size_t m_needContentLen = 0;
    CBodyBuffer m_body;
};

}  // namespace Pellam
