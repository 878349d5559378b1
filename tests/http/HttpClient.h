#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "http/Client/HttpClientInterface.h"
#include "tests/support/Environment.h"

namespace Testing {

// What an exchange gave: a status and a body, or an error.
struct Outcome {
    DWORD status = 0;
    std::string body = {};
    DWORD error = 0;

    bool operator==(const Outcome& other) const
    {
        return status == other.status && body == other.body && error == other.error;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    return out << "status " << outcome.status << ", error " << outcome.error << ", " << outcome.body.size()
               << " bytes: " << outcome.body.substr(0, 200);
}

inline Outcome Error(DWORD error)
{
    return {0, {}, error};
}

// A client handle whose time-outs only a failing test reaches. The setters give the last error.
class HttpClient {
public:
    explicit HttpClient(DWORD version = ENUM_HTTP_VERSION_1_1)
    {
        EXPECT_EQ(SetNumber(ENUM_HTTP_VER, version), 0u);
        for (const DWORD type : {ENUM_HTTP_CONNECT_TIMEOUT, ENUM_HTTP_SEND_TIMEOUT, ENUM_HTTP_RECV_TIMEOUT}) {
            SetNumber(type, 30000);
        }
    }
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient() { NET_HTTPCLIENT_Destroy(handle); }

    DWORD Set(DWORD type, std::string_view value = {}, std::string_view name = {}) const
    {
        const BOOL ok = NET_HTTPCLIENT_SetParam(handle, type, name.data(), Size(name), value.data(), Size(value));
        EXPECT_EQ(ok, NET_PELLAM_GetLastError() == 0);
        return NET_PELLAM_GetLastError();
    }
    template <typename T>
    DWORD SetRecords(DWORD type, const T* records, size_t count = 1) const
    {
        return Set(type, {reinterpret_cast<const char*>(records), count * sizeof(T)});
    }
    DWORD SetNumber(DWORD type, DWORD value) const { return SetRecords(type, &value); }
    DWORD SetHeader(std::string_view name, std::string_view value) const { return Set(ENUM_HTTP_PARAM, value, name); }
    DWORD SetUser(std::string_view user, std::string_view password) const
    {
        return Set(ENUM_HTTP_USER, password, user);
    }
    DWORD SetParts(std::vector<NET_PELLAM_MIME_UNIT> parts) const
    {
        return SetRecords(ENUM_HTTP_MIME_BODY, parts.data(), parts.size());
    }

    // Shows the test certificate "client", and wants the server's to come from "ca".
    DWORD Verify() const
    {
        const std::string files[] = {CertificateFile("client"), KeyFile("client"), CertificateFile("ca")};
        const NET_PELLAM_HTTP_CERTIFICATE record = {1, {}, files[0].c_str(), files[1].c_str(), files[2].c_str(), {}};
        return SetRecords(ENUM_HTTP_CERTIFICATE, &record);
    }

    // The text, or "error " and the last error.
    std::string Query(DWORD type, std::string_view name, DWORD room = 5000) const
    {
        std::string value(room, '?');
        if (!NET_HTTPCLIENT_GetParam(handle, type, name.data(), Size(name), value.data(), room)) {
            return "error " + std::to_string(NET_PELLAM_GetLastError());
        }
        return value.c_str();
    }
    std::string RequestHeader(std::string_view name) const { return Query(ENUM_HTTP_REQ_PARAM, name); }
    std::string ReplyHeader(std::string_view name) const { return Query(ENUM_HTTP_REPLY_PARAM, name); }

    Outcome Exchange(const std::string& url, NET_PELLAM_HTTP_EXCHANGE record) const
    {
        record.lpReqUrl = url.c_str();
        record.dwReqUrlLen = Size(url);
        const BOOL ok = NET_HTTPCLIENT_ShortLinkExchange(handle, &record);
        EXPECT_EQ(ok, NET_PELLAM_GetLastError() == 0);
        return {record.dwHttpStatus,
                {record.pReplyBody, record.pReplyBody + record.dwReplyBodyLen},
                NET_PELLAM_GetLastError()};
    }
    Outcome Send(BYTE method, const std::string& url) const
    {
        NET_PELLAM_HTTP_EXCHANGE record = {};
        record.byMethod = method;
        return Exchange(url, record);
    }
    Outcome Get(const std::string& url) const { return Send(ENUM_HTTP_METHOD_GET, url); }
    Outcome Post(const std::string& url) const { return Send(ENUM_HTTP_METHOD_POST, url); }
    Outcome Put(const std::string& url, std::string_view body) const
    {
        Set(ENUM_HTTP_BODY, body);
        const Outcome outcome = Send(ENUM_HTTP_METHOD_PUT, url);
        Set(ENUM_HTTP_BODY);
        return outcome;
    }

    const int handle = NET_HTTPCLIENT_Create();

private:
    static DWORD Size(std::string_view bytes) { return static_cast<DWORD>(bytes.size()); }
};

// A part that is read from the file, unless it is given a content, which has to outlive it.
inline NET_PELLAM_MIME_UNIT Part(std::string_view name, std::string_view path, std::string_view content = {})
{
    NET_PELLAM_MIME_UNIT part = {};
    std::string_view("image/jpeg").copy(part.szContentType, sizeof(part.szContentType));
    name.copy(part.szName, sizeof(part.szName));
    path.copy(part.szFilePath, sizeof(part.szFilePath));
    part.pContent = reinterpret_cast<const BYTE*>(content.data());
    part.dwContentLen = static_cast<DWORD>(content.size());
    part.byFromFile = content.data() == nullptr;
    return part;
}

}  // namespace Testing
