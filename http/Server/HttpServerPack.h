#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http/HttpStatus.h"
#include "http/Server/HttpParam.h"
#include "http/Server/ReplyHead.h"
#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/Logging.h"

namespace Pellam {

// Holds the reply of one HTTP/1.1 connection while the caller fills it. Not thread-safe: the connection's slot lock
// guards it.
class CHttpServerPack {
public:
    // Every refusal is error 17 and leaves the reply as it was, except that a body which cannot be stored removes the
    // one before it.
    BOOL SetHttpParam(const HTTP_REPLY_PARAM& param)
    {
        return Apply(param) ? TRUE : Ostrel::Fail(Ostrel::kErrParameter);
    }

    // The status line, the headers and the blank line, valid until the next call on the pack. Nothing, with error 41,
    // without memory.
    std::optional<std::string_view> PackHeader();

    std::string_view Body() const { return m_pHandedBody ? std::string_view(m_handedBody) : m_body; }

    // Back to status 200 without headers and body.
    void Reset();

    // Says what becomes of the connection after the reply, "close" or "keep-alive" (for an HTTP/1.0 client that takes
    // it for ended otherwise), unless the caller has given a Connection header of its own.
    void SayConnection(std::string_view option);

private:
    bool Apply(const HTTP_REPLY_PARAM& param);
    bool SetAnyHeader(const HTTP_REPLY_PARAM& param);
    bool SetStatus(std::optional<DWORD> status);
    bool SetDisposition(const HTTP_REPLY_PARAM& param);
    bool SetContent(std::string_view body);
    bool SetContentWithoutHead(const HTTP_REPLY_PARAM& param);
    bool TakeContent(const HTTP_REPLY_PARAM& param);
    bool StoreBody(std::string_view body);
    bool SetContentLength(size_t length);
    bool SetHeader(std::string_view name, std::string_view value);
    bool NeedsZeroLength() const;  // a reply without body

    DWORD m_dwStatus = kHttpStatusOk;
    std::string_view m_statusText = kHttpStatusOkText;  // the reason text of m_dwStatus
    CReplyHead m_head;
    std::string m_body;

    // A large body is sent from where its owner put it, rather than from a copy in m_body.
    Ostrel::CoreArrayPtr m_pHandedBody;
    std::string_view m_handedBody;  // in m_pHandedBody
};

}  // namespace Pellam
