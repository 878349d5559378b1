#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/Server/HttpServerCall.h"
#include "http/Server/HttpServerTypes.h"
#include "src/Base/Utils/CoreArray.h"

namespace NETQuarn {

class CSSListenBase;

constexpr DWORD kStatusOk = 200;
constexpr DWORD kStatusServerError = 500;

// One request to a storage listener, and its reply. It lives inside the HTTP library's callback, on that thread, and
// holds the connection from its first call on the connection to its end.
class CStorageRequest {
public:
    CStorageRequest(CSSListenBase& listen, int iHandle, const NET_PELLAM_HTTP_SERVER_MSG& message)
        : m_listen(listen), m_message(message), m_call(iHandle)
    {
        m_szURL[0] = '\0';
    }

    CSSListenBase& Listener() const { return m_listen; }
    int ListenHandle() const;

    // Method and Target need this first.
    BOOL ReadRequestLine();
    BYTE Method() const { return m_byMethod; }
    std::string_view Target() const;     // percent-decoded
    std::string LoggableTarget() const;  // without the value of its token

    // A value of 255 characters or more counts as absent.
    std::optional<std::string> Header(const char* pName) const;
    std::string_view Body() const;
    BOOL GetParam(ENUM_HTTP_SERVER_REQUEST_TYPE enumType, void* pValue, size_t size) const;

    // These only fill the reply.
    BOOL Reply(DWORD dwStatus, std::string_view body);

    // The same for a body from CoreBase_NewArray, which the reply then sends without copying it.
    BOOL Reply(DWORD dwStatus, Ostrel::CoreArrayPtr pBody, DWORD dwLen);
    BOOL SetReplyHeader(std::string_view name, std::string_view value);

    // For the listener. Returns whether all of the reply went out.
    bool SendReply();

    // Both return FALSE, on which the listener answers with status 500 and the text. The second also logs it.
    BOOL Refuse(std::string text);
    BOOL LogAndRefuse(std::string text);
    const std::string& ErrorText() const { return m_errorText; }

private:
    BOOL SetStatus(DWORD dwStatus);
    BOOL SetParam(ENUM_HTTP_SERVER_REPLY_TYPE enumType, std::string_view name, std::string_view value);

    CSSListenBase& m_listen;
    const NET_PELLAM_HTTP_SERVER_MSG& m_message;
    mutable Pellam::CHttpServerCall m_call;
    BYTE m_byMethod = 0;
    char m_szURL[MAX_UTILS_HTTP_URL];
    std::string m_errorText;
    size_t m_replyBodyLen = 0;
};

// What follows the first occurrence of the key, up to the end marker (an empty one is the end of the text) and cut at
// the capacity. Nothing without the key.
std::optional<std::string_view> GetUrlParam(std::string_view text, std::string_view key, std::string_view end,
                                            size_t capacity);

}  // namespace NETQuarn
