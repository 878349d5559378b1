#include "http/HttpText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <vector>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

// Needles up to this length need no allocation.
constexpr size_t kInlineBorders = 256;

// A needle this short is found by the plain search, which compares at most its length of bytes at each place: linear
// too, and cheaper than preparing a table for a line end.
constexpr size_t kShortNeedle = 8;

constexpr size_t kFirstTextWindow = 256;

// No decimal number of this many digits passes 64 bits.
constexpr size_t kSafeDigits = std::numeric_limits<uint64_t>::digits10;

// Compares at each place where the needle's first byte is, byte by byte behind it: no more than kShortNeedle bytes.
size_t FindShort(std::string_view bytes, std::string_view needle)
{
    for (size_t at = bytes.find(needle[0]); at != kNotFound && bytes.size() - at >= needle.size();
         at = bytes.find(needle[0], at + 1)) {
        size_t i = 1;
        while (i < needle.size() && bytes[at + i] == needle[i]) {
            ++i;
        }
        if (i == needle.size()) {
            return at;
        }
    }
    return kNotFound;
}

std::string_view UpToNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// For each prefix of the needle, the length of the longest shorter prefix that also ends it.
void FillBorders(std::string_view needle, size_t* pBorders)
{
    pBorders[0] = 0;
    size_t border = 0;
    for (size_t i = 1; i < needle.size(); ++i) {
        while (border > 0 && needle[i] != needle[border]) {
            border = pBorders[border - 1];
        }
        if (needle[i] == needle[border]) {
            ++border;
        }
        pBorders[i] = border;
    }
}

bool IsLetterOrDigit(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The byte of the "%XX" that the text begins with.
std::optional<uint8_t> EscapedByte(std::string_view text)
{
    if (text.size() < 3 || text[0] != '%') {
        return std::nullopt;
    }
    uint8_t value = 0;
    const char* pEnd = text.data() + 3;
    return std::from_chars(text.data() + 1, pEnd, value, 16).ptr == pEnd ? std::optional(value) : std::nullopt;
}

BOOL CopyPiece(std::string_view piece, char* pOut, size_t outSize)
{
    if (outSize <= piece.size()) {
        LogError("GetMiddleString Failed, dwOutLen[%d]<=dwRetLen[%d]", static_cast<int>(outSize),
                 static_cast<int>(piece.size()));
        return FALSE;
    }
    return CopyText(pOut, outSize, piece);
}

template <size_t N>
BOOL CopyPiece(std::optional<std::string_view> piece, char (&out)[N])
{
    return piece && CopyPiece(*piece, out, N);
}

template <size_t N>
BOOL CopyPiece(const std::optional<ParameterValue>& piece, char (&out)[N])
{
    return piece && CopyPiece(piece->Text(), out, N);
}

// Whether a quoted pair begins at that place of a quoted value.
bool IsQuotedPair(std::string_view quoted, size_t at)
{
    return quoted[at] == '\\' && at + 1 < quoted.size() && (quoted[at + 1] == '"' || quoted[at + 1] == '\\');
}

// Whether the quote at that place of a quoted value is the second byte of a quoted pair: whether the backslashes right
// before it are odd in number, since each two of them stand for one. Only the quote behind them counts them, so each
// byte of a value is counted at most once.
bool IsEscapedQuote(std::string_view quoted, size_t quote)
{
    size_t backslashes = 0;
    while (backslashes < quote && quoted[quote - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

// Where the quoted text that begins the bytes ends: at a quote that is not the second byte of a quoted pair and that
// only blanks part from a ';' or the end.
size_t ClosingQuote(std::string_view quoted)
{
    for (size_t quote = quoted.find('"'); quote != kNotFound; quote = quoted.find('"', quote + 1)) {
        const std::string_view after = SkipBlanks(quoted.substr(quote + 1));
        if ((after.empty() || after.front() == ';') && !IsEscapedQuote(quoted, quote)) {
            return quote;
        }
    }
    return kNotFound;
}

// Each quoted pair made the byte that it escapes.
std::string Unescaped(std::string_view quoted)
{
    std::string text;
    text.reserve(quoted.size());
    for (size_t at = 0; at < quoted.size(); ++at) {
        at += IsQuotedPair(quoted, at) ? 1 : 0;
        text += quoted[at];
    }
    return text;
}

// One parameter, taken from the front of those that follow a ';'.
struct HEADER_PARAMETER {
    std::string_view name;
    std::string_view value;  // quoted pairs still escaped
    bool bQuoted = false;
};

// Nothing when the list is used up, or when a quoted value does not end: then no parameter can be told from its text.
std::optional<HEADER_PARAMETER> TakeParameter(std::string_view& list)
{
    for (list = SkipBlanks(list); !list.empty(); list = SkipBlanks(list)) {
        const size_t equals = list.find_first_of("=;");
        if (equals != kNotFound && list[equals] == '=') {
            HEADER_PARAMETER parameter;
            parameter.name = list.substr(0, equals);
            list.remove_prefix(equals + 1);
            parameter.bQuoted = StartsWith(list, "\"");
            size_t end = 0;  // of the value's text, quotes included
            if (!parameter.bQuoted) {
                end = std::min(list.find(';'), list.size());
                parameter.value = TrimBlanks(list.substr(0, end));
            } else if (const size_t quote = ClosingQuote(list.substr(1)); quote != kNotFound) {
                end = quote + 2;
                parameter.value = list.substr(1, quote);
            } else {
                return std::nullopt;
            }
            const size_t next = list.find(';', end);  // only blanks lie between
            list.remove_prefix(next == kNotFound ? list.size() : next + 1);
            return parameter;
        }
        list.remove_prefix(equals == kNotFound ? list.size() : equals + 1);  // a parameter without a value
    }
    return std::nullopt;
}

// The rest of the first line of a part's head that begins with the label, without its CR LF. A label in the middle of
// a line is another header's text.
std::optional<std::string_view> PartHeader(std::string_view head, std::string_view label)
{
    for (std::string_view lines = UpToNul(head); !lines.empty();) {
        const std::string_view line = TakeHeaderLine(lines);
        if (StartsWith(line, label)) {
            return line.substr(label.size());
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<ParameterValue> HeaderParameter(std::string_view value, std::string_view name, ParameterQuotes quotes)
{
    const size_t semicolon = value.find(';');
    std::string_view list = value.substr(semicolon == kNotFound ? value.size() : semicolon + 1);
    while (const auto parameter = TakeParameter(list)) {
        if (parameter->name == name && (parameter->bQuoted || quotes == ParameterQuotes::Optional)) {
            const std::string_view text = parameter->value;
            return parameter->bQuoted && text.find('\\') != kNotFound ? ParameterValue(Unescaped(text))
                                                                      : ParameterValue(text);
        }
    }
    return std::nullopt;
}

std::string_view BufferText(const void* pBuffer, size_t length)
{
    return pBuffer ? UpToNul({static_cast<const char*>(pBuffer), length}) : std::string_view();
}

std::string_view SkipBlanks(std::string_view text)
{
    return text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
}

bool HasListToken(std::string_view list, std::string_view token)
{
    for (size_t start = 0; start <= list.size();) {
        const size_t comma = std::min(list.find(',', start), list.size());
        if (EqualsNoCase(TrimBlanks(list.substr(start, comma - start)), token)) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

std::string_view TrimBlanks(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool HasControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](uint8_t c) { return (c < ' ' && c != '\t') || c == 0x7F; });
}

std::string ToLower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
    }
    return lower;
}

// The text is searched in windows that double, each for the needle and a NUL together, so that the cost stays within
// about twice the bytes up to the first match or NUL.
size_t FindSubString(std::string_view text, std::string_view needle)
{
    if (needle.empty()) {
        return 0;
    }
    size_t searched = 0;  // the text before this holds no NUL, and no match ends in it
    for (size_t window = kFirstTextWindow;; window *= 2) {
        const std::string_view head = text.substr(0, window);
        const size_t nul = head.find('\0', searched);
        const size_t from = searched - std::min(searched, needle.size() - 1);
        const size_t at = FindMemory(head.substr(0, nul).substr(from), needle);
        if (at != kNotFound) {
            return from + at;
        }
        if (nul != kNotFound || head.size() == text.size()) {
            return kNotFound;
        }
        searched = head.size();
    }
}

// Knuth-Morris-Pratt. Outside a partial match it jumps with memchr to the next place where the needle's last byte could
// end a match, so that bytes which the needle lacks cost little. A comparison that fails moves the match's start
// forward and no jump reaches back before the end of the last one, so there are at most twice as many comparisons as
// bytes, even for a run of dashes under a boundary of dashes.
size_t FindMemory(std::string_view bytes, std::string_view needle)
{
    const size_t length = needle.size();
    if (length == 0) {
        return 0;
    }
    if (length <= kShortNeedle) {
        return FindShort(bytes, needle);
    }
    if (length > bytes.size()) {
        return kNotFound;
    }
    // Most searches never fail part of the way into a match, so the table is made at the first that does.
    std::array<size_t, kInlineBorders> inlineBorders;
    std::vector<size_t> longBorders;
    size_t* pBorders = nullptr;
    const auto borders = [&] {
        if (!pBorders) {
            longBorders.resize(length > kInlineBorders ? length : 0);
            pBorders = longBorders.empty() ? inlineBorders.data() : longBorders.data();
            FillBorders(needle, pBorders);
        }
        return pBorders;
    };

    size_t matched = 0;
    for (size_t at = 0; at < bytes.size();) {
        if (matched == 0) {
            const size_t end = bytes.find(needle.back(), at + length - 1);
            if (end == kNotFound) {
                return kNotFound;
            }
            at = end + 1 - length;
        }
        if (bytes[at] == needle[matched]) {
            ++at;
            if (++matched == length) {
                return at - length;
            }
        } else if (matched > 0) {
            matched = borders()[matched - 1];
        } else {
            ++at;
        }
    }
    return kNotFound;
}

std::string_view HeaderValueAfter(std::string_view line, size_t nameLen)
{
    line.remove_prefix(nameLen + 1);
    return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

std::optional<std::string_view> GetContentBetweenBoundary(std::string_view bytes, std::string_view start,
                                                          std::string_view end)
{
    const size_t startAt = FindMemory(bytes, start);
    if (startAt == kNotFound) {
        return std::nullopt;
    }
    bytes.remove_prefix(startAt + start.size());
    const size_t endAt = end.empty() ? bytes.size() : FindMemory(bytes, end);
    if (endAt == kNotFound) {
        return std::nullopt;
    }
    return bytes.substr(0, endAt);
}

BOOL GetMiddleString(std::string_view text, std::string_view start, std::string_view end, char* pOut, size_t outSize)
{
    if (!pOut || (start.empty() && end.empty())) {
        return FALSE;
    }
    const auto piece = GetContentBetweenBoundary(UpToNul(text), start, end);
    return piece && CopyPiece(*piece, pOut, outSize);
}

std::optional<std::string_view> HeaderLines(std::string_view head)
{
    const size_t blankLine = FindMemory(head, DOUBLE_UTILS_CRLF);
    return blankLine == kNotFound ? std::nullopt : std::optional(head.substr(0, blankLine + UTILS_CRLF.size()));
}

std::optional<std::string_view> TakeHttpHeader(std::string_view& lines, std::string_view name)
{
    while (!name.empty() && !lines.empty()) {
        if (const auto value = HeaderValue(TakeHeaderLine(lines), name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string_view> FindHttpHeader(std::string_view head, std::string_view name)
{
    std::optional<std::string_view> lines = HeaderLines(head);
    return lines ? TakeHttpHeader(*lines, name) : std::nullopt;
}

BOOL GetHttpHeaderValue(std::string_view head, std::string_view name, char* pOut, size_t outSize)
{
    return CopyHeaderValue(FindHttpHeader(head, name), pOut, outSize);
}

BOOL CopyHeaderValue(std::optional<std::string_view> value, char* pOut, size_t outSize)
{
    if (!value || !pOut) {
        return Fail(kErrParameter);
    }
    return value->size() < outSize ? CopyText(pOut, outSize, *value) : Fail(kErrBufferTooSmall);
}

bool NamesChunked(std::string_view codings)
{
    return Contains(ToLower(codings), "chunked");
}

bool IsChunked(std::string_view head)
{
    const auto codings = FindHttpHeader(head, kTransferEncoding);
    return codings && NamesChunked(*codings);
}

std::optional<uint64_t> ParseDecimal(std::string_view text)
{
    text = TrimBlanks(text);
    if (!text.empty() && text.size() <= kSafeDigits) {
        uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value;
    }
    uint64_t value = std::numeric_limits<uint64_t>::max();  // from_chars leaves it alone on overflow
    const char* pEnd = text.data() + text.size();
    if (text.empty() || std::from_chars(text.data(), pEnd, value).ptr != pEnd) {
        return std::nullopt;
    }
    return value;
}

std::optional<HTTP_HEAD_INFO> GetHttpHeadInfo(std::string_view reply)
{
    const size_t blankLine = FindSubString(reply.substr(0, kMaxReplyHeadLen), DOUBLE_UTILS_CRLF);
    if (blankLine == kNotFound) {
        return std::nullopt;
    }
    const std::string_view head = reply.substr(0, blankLine + DOUBLE_UTILS_CRLF.size());
    HTTP_HEAD_INFO info;
    info.dwHeadLen = static_cast<DWORD>(head.size());
    info.contentLength = ParseDecimal(FindHttpHeader(head, "Content-Length").value_or(""));
    if (!info.contentLength && IsChunked(head)) {
        info.bChunked = true;
        info.contentLength = 0;
    }
    return info;
}

std::optional<std::string_view> GetMimeContentByLength(std::string_view bytes, std::string_view marker)
{
    const auto head = GetContentBetweenBoundary(bytes, marker, DOUBLE_UTILS_CRLF);
    if (!head) {
        Fail(kErrBadData);
        return std::nullopt;
    }
    const std::string_view part = bytes.substr(head->data() - bytes.data());
    const size_t headLen = head->size() + DOUBLE_UTILS_CRLF.size();
    const auto lengthText = GetContentBetweenBoundary(part.substr(0, headLen), "Content-Length:", UTILS_CRLF);
    const auto length = ParseDecimal(lengthText.value_or(""));
    if (!length) {
        Fail(kErrBadData);
        return std::nullopt;
    }
    if (*length > part.size() - headLen) {
        return std::nullopt;
    }
    return part.substr(0, headLen + *length);
}

BOOL ReadMimePartHead(std::string_view head, NET_PELLAM_MIME_INFO& info)
{
    const std::string_view disposition = PartHeader(head, "Content-Disposition: ").value_or("");
    const BOOL bDisposition = GetMiddleString(disposition, "", ";", info.szContentDisposition);
    const BOOL bName = CopyPiece(HeaderParameter(disposition, "name", ParameterQuotes::Required), info.szName);
    CopyPiece(PartHeader(head, "Content-Type: "), info.szContentType);
    CopyPiece(HeaderParameter(disposition, "filename", ParameterQuotes::Required), info.szFileName);
    return bDisposition && bName;
}

std::optional<std::string> UrlEncode(std::string_view text)
{
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80 || c == ' ' || c == '%' || c == '+') {
            encoded += {'%', kHexDigits[byte >> 4], kHexDigits[byte & 0xF]};
        } else {
            encoded += c;
        }
        if (encoded.size() > MAX_UTILS_HTTP_URL) {
            return std::nullopt;
        }
    }
    return encoded;
}

std::string UrlDecode(std::string_view text)
{
    std::string decoded(text.size(), '\0');
    decoded.resize(UrlDecode(text, decoded.data()));
    return decoded;
}

size_t UrlDecode(std::string_view text, char* pOut)
{
    char* const pStart = pOut;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '+') {
            *pOut++ = ' ';
        } else if (c != '%') {
            *pOut++ = c;
        } else if (const auto escaped = EscapedByte(text.substr(at)); escaped && !IsLetterOrDigit(*escaped)) {
            *pOut++ = static_cast<char>(*escaped);
            at += 2;
        } else {
            *pOut++ = c;
        }
    }
    return static_cast<size_t>(pOut - pStart);
}

}  // namespace Pellam
