// What the parser answers about the request that it holds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "http/HttpText.h"
#include "http/Server/HTTPClientReqParse.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxBoundaryLen = 71;
constexpr size_t kMethodWordSize = 32;  // with a terminator, as the word was once kept

// The word only has to contain the method, so a stray line end in front of a request does no harm. No method's name
// holds another's, so a word that is a name is that method.
std::optional<BYTE> MethodOf(std::string_view word)
{
    for (BYTE i = 0; i < std::size(kHttpMethodNames); ++i) {
        if (word == kHttpMethodNames[i]) {
            return i;
        }
    }
    for (BYTE i = 0; i < std::size(kHttpMethodNames); ++i) {
        if (Contains(word, kHttpMethodNames[i])) {
            return i;
        }
    }
    return std::nullopt;
}

// A target is shorter than the buffer, and what it decodes to is no longer.
void CopyTarget(std::string_view target, char (&szUrl)[MAX_UTILS_HTTP_URL])
{
    target = target.substr(0, sizeof szUrl - 1);
    szUrl[UrlDecode(target, szUrl)] = '\0';
}

// Copies the value of one parameter of a list of the form: name="value", name=value
// Its rules are not those of HeaderParameter, and peers rely on them: a name is the last word before its '=', blanks
// may stand before that and, ahead of an unquoted value, after it, and a quoted value ends at its next quote with any
// backslash kept, as this library's own client writes the user name unescaped.
template <size_t N>
bool GetParameter(std::string_view list, std::string_view name, ParameterQuotes quotes, char (&out)[N])
{
    for (size_t equals; (equals = list.find('=')) != kNotFound;) {
        const std::string_view before = TrimBlanks(list.substr(0, equals));
        const std::string_view key = before.substr(before.find_last_of(" \t,") + 1);
        list.remove_prefix(equals + 1);

        const bool bQuoted = StartsWith(list, "\"");
        list.remove_prefix(bQuoted ? 1 : 0);
        const std::string_view value = list.substr(0, list.find(bQuoted ? '"' : ','));
        if (bQuoted && value.size() == list.size()) {
            return false;
        }
        if (key == name && (bQuoted || quotes == ParameterQuotes::Optional)) {
            return value.size() < N && CopyText(out, bQuoted ? value : TrimBlanks(value));
        }
        list.remove_prefix(std::min(value.size() + 1, list.size()));
    }
    return false;
}

// The texts of a boundary of at most kMaxBoundaryLen characters, kept in place: the delimiter ("--" and the boundary)
// and the closing delimiter ("--" behind that), each also with a line end in front.
class PartMarkers {
public:
    PartMarkers(std::string_view boundary, CHTTPClientReqParse::MimeMode mode)
        : bStrict(mode == CHTTPClientReqParse::MimeMode::Strict)
    {
        lineClose = Put(m_text, {UTILS_CRLF, kDashes, boundary, kDashes});
        lineDelimiter = lineClose.substr(0, lineClose.size() - kDashes.size());
        delimiter = lineDelimiter.substr(UTILS_CRLF.size());
        close = lineClose.substr(UTILS_CRLF.size());
    }
    PartMarkers(const PartMarkers&) = delete;
    PartMarkers& operator=(const PartMarkers&) = delete;

    bool bStrict;
    std::string_view delimiter;
    std::string_view lineDelimiter;
    std::string_view close;
    std::string_view lineClose;

private:
    static constexpr size_t kMaxLen = kMaxBoundaryLen + 6;
    using Text = std::array<char, kMaxLen>;

    static std::string_view Put(Text& text, std::initializer_list<std::string_view> pieces)
    {
        size_t len = 0;
        for (const std::string_view piece : pieces) {
            len += piece.copy(text.data() + len, text.size() - len);
        }
        return {text.data(), len};
    }

    Text m_text;
};

size_t FindFrom(std::string_view bytes, size_t from, std::string_view needle)
{
    const size_t found = FindMemory(bytes.substr(std::min(from, bytes.size())), needle);
    return found == kNotFound ? kNotFound : from + found;
}

// The first delimiter from `from` on that begins the body or a line.
size_t FindLineDelimiter(std::string_view body, size_t from, const PartMarkers& markers)
{
    if (from == 0 && StartsWith(body, markers.delimiter)) {
        return 0;
    }
    const size_t found = FindFrom(body, std::max(from, UTILS_CRLF.size()) - UTILS_CRLF.size(), markers.lineDelimiter);
    return found == kNotFound ? kNotFound : found + UTILS_CRLF.size();
}

// Whether the form's closing delimiter begins the body or a line, as it should.
bool ClosesOnALine(std::string_view body, const PartMarkers& markers)
{
    return StartsWith(body, markers.close) || FindMemory(body, markers.lineClose) != kNotFound;
}

// Calls visit with each part until it returns false or `most` parts were visited. Gives the number of parts for which
// it returned true.
//
// A part lies between the CR LF behind a delimiter (and the blanks that may pad it) and the next delimiter, which
// begins a line: the line end in front of it is the part's in the lenient mode. The closing delimiter ends the form,
// and nothing behind it is a part. The first delimiter has to begin the body or a line in any case; the boundary's text
// elsewhere is data. Only a form whose closing delimiter is not on a line of its own, from a peer that leaves out the
// line ends, has its later delimiters anywhere, and then only for the lenient mode. This is the one place that tells
// where a form closes: its announced length alone tells when it is complete.
template <typename Visit>
size_t VisitParts(std::string_view body, const PartMarkers& markers, size_t most, Visit visit)
{
    const bool bAnywhere = !markers.bStrict && !ClosesOnALine(body, markers);
    const std::string_view end = bAnywhere ? markers.delimiter : markers.lineDelimiter;
    const size_t lineEnd = end.size() - markers.delimiter.size();
    const size_t kept = markers.bStrict ? 0 : lineEnd;
    size_t count = 0;
    for (size_t at = FindLineDelimiter(body, 0, markers); at != kNotFound && count < most;) {
        std::string_view rest = body.substr(at + markers.delimiter.size());
        if (StartsWith(rest, kDashes)) {
            break;
        }
        rest = SkipBlanks(rest);  // padding
        if (!StartsWith(rest, UTILS_CRLF)) {
            at = bAnywhere ? FindFrom(body, at + 1, markers.delimiter) : FindLineDelimiter(body, at + 1, markers);
            continue;
        }
        rest.remove_prefix(UTILS_CRLF.size());
        const size_t partLen = FindMemory(rest, end);
        if (partLen == kNotFound || !visit(rest.substr(0, partLen + kept))) {
            break;
        }
        ++count;
        at = static_cast<size_t>(rest.data() - body.data()) + partLen + lineEnd;
    }
    return count;
}

}  // namespace

CHTTPClientReqParse::ConnectionWish CHTTPClientReqParse::WishForConnection() const
{
    const Lock lock(m_lock);
    return m_phase == Phase::Head ? ConnectionWish::kKeep : m_wish;
}

BOOL CHTTPClientReqParse::GetValueByContentName(std::string_view name, char* pValue, DWORD dwValueLen) const
{
    const Lock lock(m_lock);
    if (m_phase == Phase::Head) {
        return Fail(kErrWrongState, "[0x%X]CHTTPClientReqParse::GetValueByContentName, m_bHeadComplete == FALSE",
                    LogPtr(this));
    }
    return CopyHeaderValue(FindHeader(name), pValue, dwValueLen);
}

BOOL CHTTPClientReqParse::GetGeneralInfo(NET_PELLAM_HTTP_GENERAL_REQ* pInfo) const
{
    if (!ReadGeneralInfo(pInfo, sizeof(*pInfo))) {
        return FALSE;
    }
    pInfo->szResponse[sizeof(pInfo->szResponse) - 1] = '\0';
    return TRUE;
}

BOOL CHTTPClientReqParse::GetGeneralInfoV2(NET_PELLAM_HTTP_GENERAL_REQ_V2* pInfo) const
{
    return ReadGeneralInfo(pInfo, sizeof(*pInfo));
}

// The short form of the record is the start of the long one.
BOOL CHTTPClientReqParse::ReadGeneralInfo(void* pInfo, size_t size) const
{
    if (!pInfo) {
        return Fail(kErrParameter);
    }
    const Lock lock(m_lock);
    NET_PELLAM_HTTP_GENERAL_REQ_V2 info = {};
    if (!ParseHTTPHeader(info)) {
        LogError("[0x%X]CHTTPClientReqParse::GetGeneralInfo, ParseHTTPHeader Failed", LogPtr(this));
        return FALSE;
    }
    std::memcpy(pInfo, &info, size);
    return TRUE;
}

BOOL CHTTPClientReqParse::GetRequestLine(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const
{
    const Lock lock(m_lock);
    if (!ParseMethodAndTarget(byMethod, szUrl)) {
        LogError("[0x%X]CHTTPClientReqParse::GetGeneralInfo, ParseHTTPHeader Failed", LogPtr(this));
        return FALSE;
    }
    return TRUE;
}

// What ParseHTTPHeader gives of the request line, and fails as it does.
bool CHTTPClientReqParse::ParseMethodAndTarget(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const
{
    if (m_phase != Phase::Head && !DigestParameters()) {
        return ParseRequestLine(byMethod, szUrl);
    }
    // Credentials that do not parse make the request unreadable.
    NET_PELLAM_HTTP_GENERAL_REQ_V2 info = {};
    if (!ParseHTTPHeader(info)) {
        return false;
    }
    byMethod = info.byMethod;
    std::memcpy(szUrl, info.szURL, sizeof szUrl);
    return true;
}

BOOL CHTTPClientReqParse::ParseHTTPHeader(NET_PELLAM_HTTP_GENERAL_REQ_V2& info) const
{
    if (!ParseRequestLine(info.byMethod, info.szURL)) {
        return FALSE;
    }
    if (!ParseAuthenticate(info)) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::ParseHTTPHeader, ParseAuthenticate Failed", LogPtr(this));
    }
    return TRUE;
}

BOOL CHTTPClientReqParse::ParseRequestLine(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const
{
    if (m_phase == Phase::Head) {
        return Fail(kErrWrongState, "[0x%X]CHTTPClientReqParse::ParseHTTPHeader, m_bHeadComplete is False",
                    LogPtr(this));
    }
    if (!ParseFirstLine(byMethod, szUrl)) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::ParseHTTPHeader, ParseFirstLine Failed", LogPtr(this));
    }
    return TRUE;
}

BOOL CHTTPClientReqParse::ParseFirstLine(BYTE& byMethod, char (&szUrl)[MAX_UTILS_HTTP_URL]) const
{
    if (m_bRequestLine) {
        byMethod = m_byMethod;
        CopyTarget(m_target, szUrl);
        return TRUE;
    }
    if (!ParseMethod(byMethod)) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::ParseFirstLine, ParseMethod Failed", LogPtr(this));
    }
    if (!ParseUrl(szUrl)) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::ParseFirstLine, ParseUrl Failed", LogPtr(this));
    }
    return TRUE;
}

void CHTTPClientReqParse::KeepRequestLine()
{
    const size_t space = FirstSpace();
    const auto word = MethodWord(space);
    const auto method = word ? MethodOf(*word) : std::nullopt;
    const auto target = method ? RawTarget(space) : std::nullopt;
    m_bRequestLine = target.has_value();
    if (m_bRequestLine) {
        m_byMethod = *method;
        m_target = *target;
    }
}

std::optional<std::string_view> CHTTPClientReqParse::MethodWord(size_t space) const
{
    if (space == kNotFound || space >= kMethodWordSize) {
        return std::nullopt;
    }
    return std::string_view(m_head).substr(0, space);
}

BOOL CHTTPClientReqParse::ParseMethod(BYTE& byMethod) const
{
    const size_t space = FirstSpace();
    const auto word = MethodWord(space);
    if (!word) {
        if (space != kNotFound) {
            LogError("GetMiddleString Failed, dwOutLen[%d]<=dwRetLen[%d]", static_cast<int>(kMethodWordSize),
                     static_cast<int>(space));
        }
        return FALSE;
    }
    const auto method = MethodOf(*word);
    if (!method) {
        LogError("[0x%X]CHTTPClientReqParse::ParseMethod, Invalid szTemp[%s]", LogPtr(this),
                 std::string(*word).c_str());
        return FALSE;
    }
    byMethod = *method;
    return TRUE;
}

std::optional<std::string_view> CHTTPClientReqParse::RawTarget(size_t space) const
{
    const std::string_view head = m_head;
    const size_t end = space == kNotFound ? kNotFound : head.find(' ', space + 1);
    if (end == kNotFound || end - space > MAX_UTILS_HTTP_URL) {
        return std::nullopt;
    }
    return head.substr(space + 1, end - space - 1);
}

BOOL CHTTPClientReqParse::ParseUrl(char (&szUrl)[MAX_UTILS_HTTP_URL]) const
{
    const auto target = RawTarget(FirstSpace());
    if (!target) {
        return FALSE;
    }
    CopyTarget(*target, szUrl);
    return TRUE;
}

std::optional<std::string_view> CHTTPClientReqParse::DigestParameters() const
{
    constexpr std::string_view kDigest = "Digest";
    if (!m_authorization) {
        return std::nullopt;
    }
    const std::string_view credentials = TrimBlanks(*m_authorization);
    if (credentials.substr(0, credentials.find_first_of(" \t")) != kDigest) {
        return std::nullopt;
    }
    return credentials.substr(kDigest.size());
}

BOOL CHTTPClientReqParse::ParseAuthenticate(NET_PELLAM_HTTP_GENERAL_REQ_V2& info) const
{
    const auto parameters = DigestParameters();
    if (!parameters) {
        return TRUE;
    }
    LogDebug("[0x%X]CHTTPClientReqParse::ParseAuthenticate, ProcessDigestAuthen", LogPtr(this));
    return ProcessDigestAuthen(*parameters, info);
}

BOOL CHTTPClientReqParse::ProcessDigestAuthen(std::string_view parameters, NET_PELLAM_HTTP_GENERAL_REQ_V2& info) const
{
    const auto get = [&](const char* pName, ParameterQuotes quotes, auto& field) {
        if (GetParameter(parameters, pName, quotes, field)) {
            return true;
        }
        LogError("[0x%X]CHTTPClientReqParse::ProcessDigestAuthen, GetMiddleString %s= Failed", LogPtr(this), pName);
        return false;
    };
    if (!get("username", ParameterQuotes::Required, info.szUserName) ||
        !get("realm", ParameterQuotes::Required, info.szRealm) ||
        !get("nonce", ParameterQuotes::Required, info.szNonce) || !get("uri", ParameterQuotes::Required, info.szUri) ||
        !get("response", ParameterQuotes::Required, info.szResponse)) {
        return FALSE;
    }
    if (FieldText(info.szUri) != FieldText(info.szURL)) {
        LogError("[0x%X]CHTTPClientReqParse::ProcessDigestAuthen, uri & url don't match.", LogPtr(this));
    }
    GetParameter(parameters, "qop", ParameterQuotes::Optional, info.szQop);
    GetParameter(parameters, "nc", ParameterQuotes::Optional, info.szNc);
    GetParameter(parameters, "cnonce", ParameterQuotes::Required, info.szCnonce);
    get("algorithm", ParameterQuotes::Optional, info.szAlgorithm);
    return TRUE;
}

// The bound also keeps the searches for it linear.
bool CHTTPClientReqParse::HasUsableBoundary() const
{
    return m_boundary && m_boundary->size() <= kMaxBoundaryLen;
}

BOOL CHTTPClientReqParse::GetMimeCount(DWORD& dwCount) const
{
    const Lock lock(m_lock);
    if (!IsAnswerable()) {
        return Fail(kErrWrongState, "[0x%X]CHTTPClientReqParse::GetMimeCount, CanSendData Failed", LogPtr(this));
    }
    if (!HasUsableBoundary()) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::GetMimeCount, IsMimProtocol Failed", LogPtr(this));
    }
    const auto count = [this](MimeMode mode) {
        const PartMarkers markers(*m_boundary, mode);
        return VisitParts(m_body.View(), markers, SIZE_MAX, [](std::string_view) { return true; });
    };
    dwCount = static_cast<DWORD>(std::max(count(MimeMode::Lenient), count(MimeMode::Strict)));  // under 4 GiB of body
    return TRUE;
}

BOOL CHTTPClientReqParse::GetMimeContent(NET_PELLAM_MIME_INFO* pParts, DWORD dwInLen, MimeMode mode) const
{
    return ParseMine(pParts, dwInLen, sizeof(*pParts), mode);
}

BOOL CHTTPClientReqParse::GetMimeContentEx(NET_PELLAM_MIME_INFO_EX* pParts, DWORD dwInLen, MimeMode mode) const
{
    return ParseMine(pParts, dwInLen, sizeof(*pParts), mode);
}

// Either kind of record is the first recordSize bytes of a NET_PELLAM_MIME_INFO_EX.
BOOL CHTTPClientReqParse::ParseMine(void* pParts, DWORD dwInLen, size_t recordSize, MimeMode mode) const
{
    const Lock lock(m_lock);
    if (!IsAnswerable()) {
        return Fail(kErrWrongState, "[0x%X]CHTTPClientReqParse::GetMimeContentEx, CanSendData Failed, dwInLen[%d]",
                    LogPtr(this), dwInLen);
    }
    if (!HasUsableBoundary()) {
        return Fail(kErrBadData);
    }
    const size_t room = dwInLen / recordSize;
    if (room == 0) {
        return Fail(kErrParameter, "[0x%X]CHTTPClientReqParse::ParseMine, 0 == dwArrayCnt, dwInLen[%d]", LogPtr(this),
                    dwInLen);
    }
    size_t filled = 0;
    bool bUnreadable = false;
    const PartMarkers markers(*m_boundary, mode);
    VisitParts(m_body.View(), markers, room, [&](std::string_view part) {
        NET_PELLAM_MIME_INFO_EX info = {};
        if (!ParseSingleMime(part, info)) {
            bUnreadable = true;
            return false;
        }
        std::memcpy(static_cast<BYTE*>(pParts) + filled++ * recordSize, &info, recordSize);
        return true;
    });
    if (bUnreadable) {
        return FALSE;
    }
    return filled > 0 || Fail(kErrParameter,
                              "[0x%X]CHTTPClientReqParse::ParseMine, pContent == NULL, dwBuffLen[%d], dwContentLen[%d]",
                              LogPtr(this), static_cast<int>(m_body.Size()), 0);
}

BOOL CHTTPClientReqParse::ParseSingleMime(std::string_view part, NET_PELLAM_MIME_INFO_EX& info) const
{
    const size_t headLen = FindMemory(part, DOUBLE_UTILS_CRLF);
    if (headLen == kNotFound) {
        return Fail(kErrBadData, "[0x%X]CHTTPClientReqParse::ParseSingleMime, DOUBLE_UTILS_CRLF Failed, dwBuffLen[%d]",
                    LogPtr(this), static_cast<int>(part.size()));
    }
    const size_t dataAt = headLen + DOUBLE_UTILS_CRLF.size();
    info.pPartHead = m_body.Data() + (part.data() - m_body.View().data());
    info.dwPartHeadLen = static_cast<DWORD>(headLen);
    info.struInfo.pContent = info.pPartHead + dataAt;
    info.struInfo.dwContentLen = static_cast<DWORD>(part.size() - dataAt);
    return ReadMimePartHead(part.substr(0, dataAt), info.struInfo) || Fail(kErrBadData);
}

}  // namespace Pellam
