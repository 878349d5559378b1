#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/Client/HttpClientTypes.h"

namespace NETQuarn {

struct BackEndReply {
    DWORD dwStatus;
    std::string_view body;  // not terminated; lasts until the channel's next exchange or its end

    bool IsOk() const { return dwStatus == 200; }
    bool IsServerError() const { return dwStatus == 500; }
};

using FormParts = std::vector<NET_PELLAM_MIME_UNIT>;

// Owns one client of the HTTP library. Headers and the body stay set from one exchange to the next. A call that fails
// leaves the HTTP library's error, and one that succeeds clears it. Not thread-safe.
class CHttpChannel {
public:
    CHttpChannel() = default;
    CHttpChannel(const CHttpChannel&) = delete;
    CHttpChannel& operator=(const CHttpChannel&) = delete;
    ~CHttpChannel() { Close(); }

    BOOL Open();
    void Close();  // keeps the last error
    bool IsOpen() const { return m_iHandle != SDK_INVALID_ID; }

    BOOL SetTimeout(ENUM_HTTP_CLIENT_PARAM_TYPE enumType, DWORD dwTimeout);
    BOOL SetHeader(std::string_view name, const std::string& value);
    BOOL SetBody(std::string_view body);

    // The content of the parts is not copied: set or clear the body before any exchange that comes after its end.
    BOOL SetParts(FormParts& parts);

    // Drops the body or the parts, with their Content-Type and Content-Length.
    BOOL ClearBody();

    std::optional<std::string> ContentType() const;

    // The target is percent-encoded on its way out.
    std::optional<BackEndReply> Exchange(ENUM_HTTP_METHOD byMethod, const std::string& url);

private:
    int m_iHandle = SDK_INVALID_ID;
};

}  // namespace NETQuarn
