/*
 * Maps an HTTP status code to its status text through a linear search of one constant table.
 * GetHttpStatusString is built on HttpStatusText and differs only in returning a C string, with
 * null for an unknown code.
 */
#include "http/HttpStatus.h"

namespace Pellam {
namespace {

// The first match wins, so the order matters only if a code appears twice. Codes may have gaps:
// 306 has no entry and gives an empty text.
constexpr struct {
    DWORD dwCode;
    std::string_view text;  // terminated, as the literals are
} kStatuses[] = {
    {100, "100 Continue"},
    {101, "101 Switching Protocols"},
    {kHttpStatusOk, kHttpStatusOkText},
    {201, "201 Created"},
    {202, "202 Accepted"},
    {203, "203 Non-Authoritative Information"},
    {204, "204 No Content"},
    {205, "205 Reset Content"},
    {206, "206 Partial Content"},
    {300, "300 Multiple Choices"},
    {301, "301 Moved Permanently"},
    {302, "302 Found"},
    {303, "303 See Other"},
    {304, "304 Not Modified"},
    {305, "305 Use Proxy"},
    {307, "307 Temporary Redirect"},
    {400, "400 Bad Request"},
    {401, "401 Unauthorized"},
    {402, "402 Payment Required"},
    {403, "403 Forbidden"},
    {404, "404 Not Found"},
    {405, "405 Method Not Allowed"},
    {406, "406 Not Acceptable"},
    {407, "407 Proxy Authentication Required"},
    {408, "408 Request Timeout"},
    {409, "409 Conflict"},
    {410, "410 Gone"},
    {411, "411 Length Required"},
    {412, "412 Precondition Failed"},
    {413, "413 Request Entity Too Large"},
    {414, "414 Request-URI Too Long"},
    {415, "415 Unsupported Media Type"},
    {416, "416 Requested Range Not Satisfiable"},
    {417, "417 Expectation Failed"},
    {500, "500 Internal Server Error"},
    {501, "501 Not Implemented"},
    {502, "502 Bad Gateway"},
    {503, "503 Service Unavailable"},
    {504, "504 Gateway Timeout"},
    {505, "505 HTTP Version Not Supported"},
    {509, "509 Bandwidth Limit Exceeded"},
};

// The longest text, that of 416, has exactly 35 characters. The limit leaves out the terminator,
// so a buffer for any of these texts needs kMaxHttpStatusTextLen + 1 bytes.
constexpr bool AllTextsFit()
{
    for (const auto& status : kStatuses) {
        if (status.text.size() > kMaxHttpStatusTextLen) {
            return false;
        }
    }
    return true;
}
static_assert(AllTextsFit());

}  // namespace

// The pointer refers to a string literal, so it stays valid for the whole run and must not be
// freed.
const char* GetHttpStatusString(DWORD dwStatus)
{
    const std::string_view text = HttpStatusText(dwStatus);
    return text.empty() ? nullptr : text.data();
}

std::string_view HttpStatusText(DWORD dwStatus)
{
    for (const auto& status : kStatuses) {
        if (status.dwCode == dwStatus) {
            return status.text;
        }
    }
    return {};
}

}  // namespace Pellam
