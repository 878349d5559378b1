/*
 * Splits a request URL into the pieces an exchange needs and refuses one that would not fit a
 * request. ParseUrl lets Split fill a local record and hands it out only on success. Split works
 * from left to right through scheme, host part and target, then looks up the method and builds the
 * request line last, from the finished pieces.
 */
#include "http/Client/HttpUrl.h"

#include <algorithm>
#include <iterator>

#include "http/Client/HttpConnectInfo.h"
#include "http/HttpText.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxHostPartLen = 127;
constexpr WORD kHttpPort = 80;
constexpr WORD kHttpsPort = 443;

bool SplitHostPart(HTTP_URL& url)
{
    std::string_view name = url.hostPart;
    std::string_view port;  // with its colon
    // Brackets are looked for first, since an IPv6 address has colons of its own: "[::1]:8080"
    // gives the name "::1" and the port text ":8080".
    if (const size_t bracket = name.find(']'); bracket != kNotFound) {
        if (name[0] != '[') {
            return false;
        }
        port = name.substr(bracket + 1);
        name = name.substr(1, bracket - 1);
    } else if (const size_t colon = name.find(':'); colon != kNotFound) {
        port = name.substr(colon);
        name = name.substr(0, colon);
    }

    uint64_t number = url.bHttps ? kHttpsPort : kHttpPort;
    if (!port.empty()) {
        number = port[0] == ':' ? ParseDecimal(port.substr(1)).value_or(0) : 0;
    }
    url.name = name;
    url.wPort = static_cast<WORD>(number);
    // The cast keeps 16 bits, so a port that does not fit no longer matches: 70000 becomes 4464
    // and is refused. 0 also stands for port text that could not be read.
    return !name.empty() && name.size() <= kMaxAddressLen && number != 0 && number == url.wPort;
}

BOOL TakeTarget(int iHandle, std::string_view text, BYTE byNeedUrlEncode, HTTP_URL& url)
{
    if (byNeedUrlEncode > 1) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ParseUrl, Invalid byNeedUrlEncode[%d]", iHandle,
                    byNeedUrlEncode);
    }
    if (byNeedUrlEncode == 1) {
        url.target = text;
        return TRUE;
    }
    auto encoded = UrlEncode(text);
    if (!encoded) {
        return Fail(kErrBufferTooSmall, "[%d]CHttpClientSession::ParseUrl, UrlEncode Failed", iHandle);
    }
    url.target = std::move(*encoded);
    return TRUE;
}

BOOL Split(int iHandle, std::string_view text, BYTE byNeedUrlEncode, BYTE byMethod, HTTP_URL& url)
{
    if (!StartsWith(text, "http")) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ParseUrl, No https or http", iHandle);
    }
    // This comes before any splitting because host part and target end up in header lines, where a
    // line break would begin a line of its own.
    if (HasControlBytes(text) || Contains(text, "\t")) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ParseUrl, Control character in the URL", iHandle);
    }
    url.bHttps = StartsWith(text, "https");
    const std::string_view scheme = url.bHttps ? "https://" : "http://";
    // The text can be shorter than its scheme: "http" alone leaves nothing here and is then
    // refused for its missing slash.
    text.remove_prefix(std::min(scheme.size(), text.size()));

    const size_t slash = text.find('/');
    if (slash == kNotFound) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ParseUrl, No /", iHandle);
    }
    url.hostPart = text.substr(0, slash);
    if (slash > kMaxHostPartLen || !SplitHostPart(url)) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ParseUrl, Invalid host or port", iHandle);
    }
    if (!TakeTarget(iHandle, text.substr(slash), byNeedUrlEncode, url)) {
        return FALSE;
    }
    if (byMethod >= std::size(kHttpMethodNames)) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ParseUrl, Invalid m_byHttpMothod[%d]", iHandle, byMethod);
    }
    url.method = kHttpMethodNames[byMethod];
    url.requestLine = std::string(url.method) + " " + url.target + " HTTP/1.1\r\n";
    // The limit covers the whole line, and is the only length check here for a target sent as it
    // is: "GET /a HTTP/1.1" with its line break counts 17.
    if (url.requestLine.size() > MAX_UTILS_HTTP_URL) {
        return Fail(kErrBufferTooSmall, "[%d]CHttpClientSession::ParseUrl, pTmp exceed MAX_UTILS_HTTP_URL", iHandle);
    }
    return TRUE;
}

}  // namespace

std::optional<HTTP_URL> ParseUrl(int iHandle, std::string_view text, BYTE byNeedUrlEncode, BYTE byMethod)
{
    HTTP_URL url;
    return Split(iHandle, text, byNeedUrlEncode, byMethod, url) ? std::optional(std::move(url)) : std::nullopt;
}

}  // namespace Pellam
