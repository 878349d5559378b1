#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "http/HttpTypes.h"
#include "quarn/types.h"
#include "src/Base/Utils/Text.h"

// Searches and codings for HTTP messages. None reads outside the view that it is given, and the views that they return
// point into it. Searches are case-sensitive unless said otherwise.
namespace Pellam {

constexpr std::string_view UTILS_CRLF = "\r\n";
constexpr std::string_view DOUBLE_UTILS_CRLF = "\r\n\r\n";

// What a multipart boundary follows in each delimiter, and what follows it in the closing one.
constexpr std::string_view kDashes = "--";

// In the order of ENUM_HTTP_METHOD.
constexpr std::string_view kHttpMethodNames[] = {"GET", "PUT", "POST", "DELETE"};

constexpr size_t kNotFound = std::string_view::npos;

// The text in a caller's buffer: it ends at the length or at a NUL. Empty for NULL.
std::string_view BufferText(const void* pBuffer, size_t length);

// Without the spaces and tabs at either end, or at its start.
std::string_view TrimBlanks(std::string_view text);
std::string_view SkipBlanks(std::string_view text);

// Whether a comma-separated list of a header's value holds the token, in any case.
bool HasListToken(std::string_view list, std::string_view token);

// Whether the text has a byte that no header line may carry: one below a space other than the tab, or DEL.
bool HasControlBytes(std::string_view text);

// Folds ASCII letters only.
std::string ToLower(std::string_view text);

// Both give an offset or kNotFound, in time linear in the bytes searched. FindSubString stops at a NUL byte, and its
// cost is bounded by the first match or NUL, whichever comes first; FindMemory does not stop at a NUL.
size_t FindSubString(std::string_view text, std::string_view needle);
size_t FindMemory(std::string_view bytes, std::string_view needle);

// The bytes between the first start marker and the next end marker.
std::optional<std::string_view> GetContentBetweenBoundary(std::string_view bytes, std::string_view start,
                                                          std::string_view end);

// Copies the text between two markers, with a terminator. An empty start marker is the start of the text and an empty
// end marker its end. Fails, leaving pOut and the last error alone, when a marker is missing or the piece does not fit.
BOOL GetMiddleString(std::string_view text, std::string_view start, std::string_view end, char* pOut, size_t outSize);

template <size_t N>
BOOL GetMiddleString(std::string_view text, std::string_view start, std::string_view end, char (&out)[N])
{
    return GetMiddleString(text, start, end, out, N);
}

// Whether the line begins with the name, in any case, and a colon. The colon is looked at first: it tells most other
// lines apart without comparing their names.
inline bool IsHeaderLine(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':') {
        return false;
    }
    const std::string_view start = line.substr(0, name.size());
    return start == name || Ostrel::EqualsNoCase(start, name);
}

// The value, without leading spaces, of the first header of that name in any case. The head has to hold its blank line;
// what follows that is not searched.
std::optional<std::string_view> FindHttpHeader(std::string_view head, std::string_view name);

// The lines of a head before its blank line, each with its CR LF. Nothing when the head lacks the blank line.
std::optional<std::string_view> HeaderLines(std::string_view head);

// The value, without leading spaces, of a line that IsHeaderLine takes for a name of nameLen characters.
std::string_view HeaderValueAfter(std::string_view line, size_t nameLen);

// The value, without leading spaces, when the line (without its CR LF) is a header of that name in any case.
inline std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view name)
{
    return IsHeaderLine(line, name) ? std::optional(HeaderValueAfter(line, name.size())) : std::nullopt;
}

// The first place at which the two bytes follow each other.
inline size_t FindPair(std::string_view bytes, char first, char second)
{
    for (size_t at = bytes.find(first); at != kNotFound && at + 1 < bytes.size(); at = bytes.find(first, at + 1)) {
        if (bytes[at + 1] == second) {
            return at;
        }
    }
    return kNotFound;
}

// The next of such lines, without its CR LF, taken from their front.
inline std::string_view TakeHeaderLine(std::string_view& lines)
{
    const std::string_view line = lines.substr(0, FindPair(lines, UTILS_CRLF[0], UTILS_CRLF[1]));
    lines.remove_prefix(std::min(line.size() + UTILS_CRLF.size(), lines.size()));
    return line;
}

// As FindHttpHeader on such lines, taking from their front the lines up to and including the one found (all of them
// when there is none), so that the next call finds the next header of that name.
std::optional<std::string_view> TakeHttpHeader(std::string_view& lines, std::string_view name);

// The same, copied with a terminator. Errors: 17 no such header, 43 the value does not fit.
BOOL GetHttpHeaderValue(std::string_view head, std::string_view name, char* pOut, size_t outSize);
BOOL CopyHeaderValue(std::optional<std::string_view> value, char* pOut, size_t outSize);

constexpr std::string_view kTransferEncoding = "Transfer-Encoding";

// Whether a Transfer-Encoding value names "chunked", in any case.
bool NamesChunked(std::string_view codings);

// Whether the head's Transfer-Encoding names "chunked".
bool IsChunked(std::string_view head);

// A decimal number with nothing but blanks around it. One that passes 64 bits gives the largest value.
std::optional<uint64_t> ParseDecimal(std::string_view text);

struct HTTP_HEAD_INFO {
    DWORD dwHeadLen = 0;  // with the blank line

    // 0 when chunked; absent when the head has no usable Content-Length either.
    std::optional<uint64_t> contentLength;
    bool bChunked = false;
};

constexpr size_t kMaxReplyHeadLen = 5120;

// Nothing until the reply's head is complete, which it has to be within kMaxReplyHeadLen bytes.
std::optional<HTTP_HEAD_INFO> GetHttpHeadInfo(std::string_view reply);

// The first part after the marker, from the end of the marker to the end of the data that its Content-Length announces.
// Nothing while the part is incomplete; the last error is then 11 if its head is missing or has no usable length.
std::optional<std::string_view> GetMimeContentByLength(std::string_view bytes, std::string_view marker);

// Whether a parameter counts only with a quoted value, in the readers of header parameters.
enum class ParameterQuotes { Required, Optional };

// A parameter's value as HeaderParameter gives it: a view into the header's text, which spares the common value a
// copy, or a text of its own when the value was quoted and held a backslash, so that quoted pairs may have been undone.
// Text() stays valid while both this and the header's text do.
class ParameterValue {
public:
    explicit ParameterValue(std::string_view text) : m_text(text) {}
    explicit ParameterValue(std::string text) : m_text(std::move(text)) {}

    std::string_view Text() const
    {
        const auto* pView = std::get_if<std::string_view>(&m_text);
        return pView ? *pView : std::string_view(*std::get_if<std::string>(&m_text));
    }

private:
    std::variant<std::string_view, std::string> m_text;
};

// The value of the parameter of that name, in this case, among those behind the first ';' of a header value such as
// `form-data; name="a"; filename="b"`. A name counts only at the start of a parameter, so that none is taken from the
// value of another, nor "name" from "filename". A quoted value is given without its quotes, and ends at a quote that
// only blanks part from the next ';' or the end; an unquoted one ends at the next ';', and its blanks are cut. In a
// quoted value `\"` and `\\` stand for the quote and the backslash, so an escaped quote never ends it; a backslash
// before any other byte is kept as it is, since senders that escape nothing put such backslashes in file names.
std::optional<ParameterValue> HeaderParameter(std::string_view value, std::string_view name, ParameterQuotes quotes);

// Fills the four texts of the record from a part's header lines, the last of which has its CR LF too. The lines may
// come in any order; the disposition, the name and the file name are read from the Content-Disposition line alone, the
// name and the file name as quoted parameters in either order. A text that is absent or too long is left alone. Returns
// whether the disposition and the name were both taken.
BOOL ReadMimePartHead(std::string_view head, NET_PELLAM_MIME_INFO& info);

// Escapes bytes from 0x80 on, space, '%' and '+'. Nothing when the result would pass MAX_UTILS_HTTP_URL characters.
std::optional<std::string> UrlEncode(std::string_view text);

// Makes '+' a space, and leaves the escapes of letters and digits as they are. The second form writes no more bytes
// than the text has, without a terminator, and gives their number.
std::string UrlDecode(std::string_view text);
size_t UrlDecode(std::string_view text, char* pOut);

}  // namespace Pellam
