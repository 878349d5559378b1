#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"

namespace Pellam {

// The pieces of an exchange's URL.
struct HTTP_URL {
    bool bHttps = false;
    std::string hostPart;  // as written: the value of the Host header
    std::string name;      // without brackets and port
    WORD wPort = 0;
    std::string target;  // path and query, as they are sent
    std::string_view method;
    std::string requestLine;
};

// Errors: 17 for a URL that cannot be split or holds control bytes, and for an unknown coding or method; 43 when the
// target or the request line would pass MAX_UTILS_HTTP_URL characters. The handle is for the log.
std::optional<HTTP_URL> ParseUrl(int iHandle, std::string_view text, BYTE byNeedUrlEncode, BYTE byMethod);

}  // namespace Pellam
