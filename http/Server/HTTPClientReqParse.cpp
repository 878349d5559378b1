// How the parser gathers a request. What it answers about one is in HTTPClientReqQuery.cpp.
#include "http/Server/HTTPClientReqParse.h"

#include <algorithm>
#include <cstdint>

#include "http/HttpText.h"
#include "runtime/Base.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxHeadLen = 10239;
constexpr size_t kStreamPieceLen = 65536;
constexpr uint64_t kMaxAnnouncedLen = INT32_MAX;
constexpr uint64_t kMaxMimePieces = 10;
constexpr std::string_view kContentLength = "Content-Length";
constexpr std::string_view kAuthorization = "Authorization";
constexpr std::string_view kConnection = "Connection";
constexpr size_t kUsualHeadLines = 16;

// A larger buffer is not reused for the connection's next request.
constexpr size_t kKeptBodyCapacity = 1024 * 1024;

std::string_view TakeFront(std::string_view& bytes, size_t most)
{
    const std::string_view front = bytes.substr(0, most);
    bytes.remove_prefix(front.size());
    return front;
}

// Where the first CR LF CR LF of the bytes begins, found by taking their lines: those before it are left in `lines`,
// and none when there is none. A line end in front of the first line is a line of its own.
size_t SplitHead(std::string_view bytes, std::vector<std::string_view>& lines)
{
    lines.clear();
    for (size_t start = 0;;) {
        const size_t end = FindPair(bytes.substr(start), UTILS_CRLF[0], UTILS_CRLF[1]);
        if (end == kNotFound) {
            lines.clear();
            return kNotFound;
        }
        if (end == 0 && start > 0) {
            return start - UTILS_CRLF.size();
        }
        lines.push_back(bytes.substr(start, end));
        start += end + UTILS_CRLF.size();
    }
}

// The first blank line of a head that was oldLen bytes long before the bytes were appended, in which it was found at
// `within`. Only one that began in the old part, and so ends within the first new bytes, comes before that.
size_t FindBlankLine(std::string_view head, size_t oldLen, size_t within)
{
    const size_t from = oldLen - std::min(oldLen, DOUBLE_UTILS_CRLF.size() - 1);
    const size_t straddling = head.substr(0, oldLen + DOUBLE_UTILS_CRLF.size() - 1).find(DOUBLE_UTILS_CRLF, from);
    if (straddling != kNotFound || within == kNotFound) {
        return straddling;
    }
    return oldLen + within;
}

}  // namespace

void CHTTPClientReqParse::SetCallBack(Callback fnCB, void* pUser)
{
    m_fnCB = fnCB;
    m_pUser = pUser;
}

bool CHTTPClientReqParse::HasHeadBytes() const
{
    const Lock lock(m_lock);
    return !m_head.empty();
}

bool CHTTPClientReqParse::NeedsData() const
{
    return m_phase != Phase::Complete;
}

bool CHTTPClientReqParse::CanSendData() const
{
    return IsAnswerable();
}

void CHTTPClientReqParse::Reset()
{
    const Lock lock(m_lock);
    m_head.clear();
    m_headLines.clear();
    if (m_headLines.capacity() > kUsualHeadLines) {
        std::vector<std::string_view>().swap(m_headLines);  // an idle connection keeps no more than the usual index
    }
    m_authorization.reset();
    m_bRequestLine = false;
    m_boundary.reset();
    m_wish = ConnectionWish::kKeep;
    if (m_phase != Phase::Stream) {
        m_phase = Phase::Head;
    }
}

BOOL CHTTPClientReqParse::WriteData(std::string_view bytes)
{
    Lock lock(m_lock);
    while (!m_bHadLastRequest) {
        if (!WriteRequest(lock, bytes)) {
            return FALSE;
        }
        if (bytes.empty()) {
            return TRUE;
        }
        if (!lock.owns_lock()) {
            lock.lock();
        }
        // A request that was answered while its callback ran makes way for the next; one that still waits would have
        // the bytes behind it wait with it, and nothing would parse them once it is answered.
        if (!m_bHadLastRequest && m_phase != Phase::Head) {
            return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::WriteData, Request Not Answered, dwLeftLen[%d]",
                        LogPtr(this), static_cast<int>(bytes.size()));
        }
    }
    return TRUE;
}

// Takes the bytes that belong to the current request from their front. The lock is left as the request left it.
BOOL CHTTPClientReqParse::WriteRequest(Lock& lock, std::string_view& bytes)
{
    if (m_phase == Phase::Head && !WriteHead(bytes)) {
        return FALSE;
    }
    switch (m_phase) {
    case Phase::Body:
        return WriteBody(lock, bytes);
    case Phase::Stream:
        return WriteStream(lock, bytes);
    default:
        return TRUE;
    }
}

BOOL CHTTPClientReqParse::WriteHead(std::string_view& bytes)
{
    // Empty lines before a request line are passed over (RFC 9112 2.2), so that the head begins with that line. The
    // bare line feeds and carriage returns of a careless client go with them: no request line begins with either.
    if (m_head.empty()) {
        bytes.remove_prefix(std::min(bytes.find_first_not_of(UTILS_CRLF), bytes.size()));
        if (bytes.empty()) {
            return TRUE;
        }
    }
    const auto dwDatalen = static_cast<DWORD>(bytes.size());
    const size_t oldLen = m_head.size();

    // Copying stops at a blank line within the bytes, but an earlier one may have begun in the bytes before. A head
    // that comes in one piece has its lines taken while its end is searched for.
    const std::string_view fitting = bytes.substr(0, kMaxHeadLen - oldLen);
    const bool bWhole = oldLen == 0;
    const size_t within = bWhole ? SplitHead(fitting, m_headLines) : FindMemory(fitting, DOUBLE_UTILS_CRLF);
    m_head.append(fitting.substr(0, within == kNotFound ? kNotFound : within + DOUBLE_UTILS_CRLF.size()));
    if (bWhole) {
        MoveLines(fitting.data());
    }
    const size_t blankLine = FindBlankLine(m_head, oldLen, within);
    if (blankLine != kNotFound) {
        m_head.resize(blankLine + DOUBLE_UTILS_CRLF.size());
    }
    bytes.remove_prefix(m_head.size() - oldLen);

    const auto dwHeadLen = static_cast<DWORD>(m_head.size());
    if (blankLine == kNotFound) {
        return bytes.empty() ||
               Fail(
                   kErrResource,
                   "[0x%X]CHTTPClientReqParse::WriteData, dwWriteLen == 0, m_dwHeadLen[%d], dwDatalen[%d], dwStatus[%d]",
                   LogPtr(this), dwHeadLen, dwDatalen, kErrNone);
    }
    // Those who read the head's texts would each see another end of it.
    if (const size_t nul = std::string_view(m_head).find('\0'); nul != kNotFound) {
        return Fail(
            kErrBadData,
            "[0x%X]CHTTPClientReqParse::WriteData, Invalid dwHeadTempLen[%d], m_dwHeadLen[%d], dwDatalen[%d], dwStatus[%d]",
            LogPtr(this), static_cast<int>(nul), dwHeadLen, dwDatalen, kErrNone);
    }
    if (!bWhole) {
        IndexHead();
    }
    const HEAD_FACTS facts = ReadHeadFacts();
    m_wish = WishOf(m_headLines.front(), facts);
    KeepRequestLine();
    if (!GetContentLen(facts)) {
        LogError(
            "[0x%X]CHTTPClientReqParse::WriteData, GetContentLen Failed, m_dwHeadLen[%d], dwDatalen[%d], dwStatus[%d]",
            LogPtr(this), dwHeadLen, dwDatalen, kErrNone);
        return FALSE;
    }
    return TRUE;
}

// The lines were taken from bytes that began at pFrom and have been copied to the start of the head.
void CHTTPClientReqParse::MoveLines(const char* pFrom)
{
    for (std::string_view& line : m_headLines) {
        line = {m_head.data() + (line.data() - pFrom), line.size()};
    }
}

// The head ends at its first blank line, so its lines are all that come before it.
void CHTTPClientReqParse::IndexHead()
{
    m_headLines.reserve(kUsualHeadLines);
    SplitHead(m_head, m_headLines);
}

CHTTPClientReqParse::LINES CHTTPClientReqParse::HeaderFields() const
{
    const std::string_view* pEnd = m_headLines.data() + m_headLines.size();
    return {m_headLines.empty() ? pEnd : m_headLines.data() + 1, pEnd};
}

CHTTPClientReqParse::HEAD_FACTS CHTTPClientReqParse::ReadHeadFacts()
{
    HEAD_FACTS facts;
    m_authorization.reset();
    if (!m_headLines.empty()) {
        facts.longestLine = m_headLines.front().size();
    }
    for (const std::string_view line : HeaderFields()) {
        facts.longestLine = std::max(facts.longestLine, line.size());
        if (const auto options = HeaderValue(line, kConnection)) {
            facts.bSaysClose = facts.bSaysClose || HasListToken(*options, "close");
            facts.bSaysKeepAlive = facts.bSaysKeepAlive || HasListToken(*options, "keep-alive");
        } else if (const auto length = HeaderValue(line, kContentLength)) {
            if (!facts.length) {
                facts.length = length;
                facts.lengthValue = ParseDecimal(*length);
            } else {
                facts.bOtherLength |= ParseDecimal(*length) != facts.lengthValue;
            }
        } else if (const auto codings = facts.codings ? std::nullopt : HeaderValue(line, kTransferEncoding)) {
            facts.codings = codings;
        } else if (!m_authorization) {
            m_authorization = HeaderValue(line, kAuthorization);
        }
    }
    return facts;
}

CHTTPClientReqParse::ConnectionWish CHTTPClientReqParse::WishOf(std::string_view requestLine, const HEAD_FACTS& facts)
{
    if (facts.bSaysClose) {
        return ConnectionWish::kEnd;
    }
    if (!EndsWith(requestLine, " HTTP/1.0")) {
        return ConnectionWish::kKeep;
    }
    return facts.bSaysKeepAlive ? ConnectionWish::kKeepIfSaid : ConnectionWish::kEnd;
}

std::optional<std::string_view> CHTTPClientReqParse::FindHeader(std::string_view name) const
{
    for (const std::string_view line : HeaderFields()) {
        if (const auto value = name.empty() ? std::nullopt : HeaderValue(line, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Decides from the complete head what follows it.
BOOL CHTTPClientReqParse::GetContentLen(const HEAD_FACTS& facts)
{
    m_body.Clear();
    if (m_body.Capacity() > kKeptBodyCapacity) {
        m_body.Free();
    }
    if (!ReadBoundary(facts)) {
        return FALSE;
    }
    if (!facts.length && MatchesFilter()) {
        m_phase = Phase::Stream;
        return TRUE;
    }
    if (facts.bOtherLength) {
        return Fail(kErrBadData);
    }
    // Chunks are not decoded, and taking them for a body or for the next request would be worse than refusing them.
    if (facts.codings && NamesChunked(*facts.codings)) {
        return Fail(kErrBadData);
    }
    return ExpectBody(facts.length ? facts.lengthValue : std::optional<uint64_t>(0));
}

BOOL CHTTPClientReqParse::ReadBoundary(const HEAD_FACTS& facts)
{
    constexpr std::string_view kFormType = "Content-Type: multipart/form-data";
    // The text holds no line end, so only a line at least as long can hold it.
    const size_t typeAt = facts.longestLine < kFormType.size() ? kNotFound : FindMemory(m_head, kFormType);
    if (typeAt == kNotFound) {
        return TRUE;
    }
    const std::string_view type = std::string_view(m_head).substr(typeAt);
    const auto boundary =
        HeaderParameter(type.substr(0, FindMemory(type, UTILS_CRLF)), "boundary", ParameterQuotes::Optional);
    if (!boundary) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::GetContentLen, No boundary=", LogPtr(this));
    }
    m_boundary = boundary->Text();  // with its quoted pairs undone, as the delimiters carry it
    return TRUE;
}

BOOL CHTTPClientReqParse::ExpectBody(std::optional<uint64_t> length)
{
    if (!length) {
        return Fail(kErrBadData);
    }
    if (*length > kMaxAnnouncedLen) {
        return Fail(kErrBufferTooSmall);
    }
    if (m_boundary && *length > kMaxMimePieces * m_dwMaxContentLen) {
        return Fail(
            kErrBufferTooSmall,
            "[0x%X]CHTTPClientReqParse::GetContentLen, IsMimProtocol Failed, m_dwContentBuffLen[%d], dwMaxContentLen[%d]",
            LogPtr(this), static_cast<int>(*length), m_dwMaxContentLen);
    }
    m_needContentLen = *length;
    m_phase = Phase::Body;
    return TRUE;
}

bool CHTTPClientReqParse::MatchesFilter() const
{
    if (!m_pURLFilterList) {
        return false;
    }
    const DWORD dwCount = m_pURLFilterList->dwURLFilterListCount;
    LogDebug("[0x%X]CHTTPClientReqParse::GetContentLen, Have Filter, dwURLFilterListCount[%d]", LogPtr(this), dwCount);
    BYTE byMethod = 0;
    char szUrl[MAX_UTILS_HTTP_URL];
    if (!ParseFirstLine(byMethod, szUrl)) {
        return false;
    }
    const auto matches = [&](const NET_PELLAM_URL_FILTER& filter) {
        return filter.byMethod == byMethod && MatchUrl(szUrl, filter.szURL);
    };
    if (std::none_of(m_pURLFilterList->pURLFilter, m_pURLFilterList->pURLFilter + dwCount, matches)) {
        return false;
    }
    LogDebug("[0x%X]CHTTPClientReqParse::WriteData, URL Match In Filter, m_szProtocolUrl[%s]", LogPtr(this), szUrl);
    return true;
}

bool CHTTPClientReqParse::MatchUrl(const char* pUrl, const char* pUrlFilter)
{
    const char* pText = pUrl;
    const char* pPattern = pUrlFilter;
    const char* pAfterStar = nullptr;
    const char* pStarEnd = nullptr;  // where the run that the last '*' stands for ends so far
    while (*pText) {
        if (*pPattern == '*') {
            pAfterStar = ++pPattern;
            pStarEnd = pText;
        } else if (*pPattern == '?' || *pPattern == *pText) {
            ++pPattern;
            ++pText;
        } else if (pAfterStar) {
            pPattern = pAfterStar;
            pText = ++pStarEnd;
        } else {
            break;
        }
    }
    if (*pText || std::string_view(pPattern).find_first_not_of('*') != kNotFound) {
        LogDebug("CHTTPClientReqParse::MatchUrl, Not Match, pUrl[%s], pUrlFilter[%s]", pUrl, pUrlFilter);
        return false;
    }
    LogDebug("CHTTPClientReqParse::MatchUrl, Match, pUrl[%s], pUrlFilter[%s]", pUrl, pUrlFilter);
    return true;
}

BOOL CHTTPClientReqParse::WriteBody(Lock& lock, std::string_view& bytes)
{
    while (m_needContentLen > 0 && !bytes.empty()) {
        if (m_body.Size() == m_dwMaxContentLen) {
            Deliver(lock, ENUM_HTTP_MSG_BODY_PIECE);
            m_body.Clear();
        }
        const size_t room = std::min(m_needContentLen, m_dwMaxContentLen - m_body.Size());
        const std::string_view run = TakeFront(bytes, room);
        if (!Store(run, m_body.Size() + room)) {
            return FALSE;
        }
        m_needContentLen -= run.size();
    }
    if (m_needContentLen > 0) {
        return TRUE;
    }
    Finish(lock, bytes.size());
    return TRUE;
}

std::optional<CBodyBuffer::Room> CHTTPClientReqParse::BodyRoom(size_t least)
{
    if (m_phase != Phase::Body) {
        return std::nullopt;  // only WriteData, on this thread, enters the phase
    }
    const Lock lock(m_lock);
    const size_t pieceRoom = m_dwMaxContentLen - std::min<size_t>(m_dwMaxContentLen, m_body.Size());
    if (m_phase != Phase::Body || m_needContentLen + m_body.Size() <= least || pieceRoom == 0) {
        return std::nullopt;
    }
    const size_t due = std::min(m_needContentLen, pieceRoom);
    CBodyBuffer::Room room = m_body.MakeRoom(std::min(due, least), m_body.Size() + due);
    room.size = std::min(room.size, due);
    return room.size > 0 ? std::optional(room) : std::nullopt;
}

BOOL CHTTPClientReqParse::WriteStream(Lock& lock, std::string_view& bytes)
{
    while (!bytes.empty()) {
        m_body.Clear();
        if (!Store(TakeFront(bytes, kStreamPieceLen), kStreamPieceLen)) {
            return FALSE;
        }
        Deliver(lock, ENUM_HTTP_MSG_BODY_PIECE);
    }
    return TRUE;
}

BOOL CHTTPClientReqParse::Store(std::string_view bytes, size_t expectedSize)
{
    return m_body.Append(bytes, expectedSize) ||
           Fail(
               kErrResource,
               "[0x%X]CHTTPClientReqParse::GetContentLen, new m_pContentBuff Failed, syserror[%d], m_dwContentBuffLen[%d]",
               LogPtr(this), ZRT_GetSystemLastError(), static_cast<int>(expectedSize));
}

void CHTTPClientReqParse::Finish(Lock& lock, size_t surplus)
{
    if (surplus > 0) {
        LogDebug("[0x%X]CHTTPClientReqParse::WriteData, dwWriteLen[%d] > m_iNeedContentLen[%d]", LogPtr(this),
                 static_cast<int>(surplus), static_cast<int>(m_needContentLen));
    }
    m_phase = Phase::Complete;
    if (m_wish == ConnectionWish::kEnd) {
        m_bHadLastRequest = true;
    }
    if (!m_boundary || m_body.Size() == 0) {
        Deliver(lock, ENUM_HTTP_MSG_REQUEST, Then::StayUnlocked);
        return;
    }
    Deliver(lock, ENUM_HTTP_MSG_MIME_REQUEST);
    m_body.Free();
}

// Once a request can be answered, it may have been reset by the time this returns.
void CHTTPClientReqParse::Deliver(Lock& lock, DWORD dwStatus, Then then)
{
    if (m_fnCB) {
        lock.unlock();
        m_fnCB(m_body.Data(), static_cast<DWORD>(m_body.Size()), dwStatus, m_pUser);
        if (then == Then::Relock) {
            lock.lock();
        }
    }
}

}  // namespace Pellam
