#include "src/Module/Client/HttpChannel.h"

#include <utility>

#include "http/Client/HttpClientInterface.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace NETQuarn {

BOOL CHttpChannel::Open()
{
    m_iHandle = NET_HTTPCLIENT_Create();
    return IsOpen();
}

void CHttpChannel::Close()
{
    if (IsOpen()) {
        const DWORD dwError = CoreBase_GetLastError();
        NET_HTTPCLIENT_Destroy(std::exchange(m_iHandle, SDK_INVALID_ID));
        CoreBase_SetLastError(dwError);
    }
}

BOOL CHttpChannel::SetTimeout(ENUM_HTTP_CLIENT_PARAM_TYPE enumType, DWORD dwTimeout)
{
    return NET_HTTPCLIENT_SetParam(m_iHandle, enumType, nullptr, 0, &dwTimeout, sizeof dwTimeout);
}

BOOL CHttpChannel::SetHeader(std::string_view name, const std::string& value)
{
    return NET_HTTPCLIENT_SetParam(m_iHandle, ENUM_HTTP_PARAM, name.data(), name.size(), value.c_str(), value.size());
}

BOOL CHttpChannel::SetBody(std::string_view body)
{
    return NET_HTTPCLIENT_SetParam(m_iHandle, ENUM_HTTP_BODY, nullptr, 0, body.data(), body.size());
}

BOOL CHttpChannel::SetParts(FormParts& parts)
{
    return NET_HTTPCLIENT_SetParam(m_iHandle, ENUM_HTTP_MIME_BODY, nullptr, 0, parts.data(),
                                   parts.size() * sizeof(NET_PELLAM_MIME_UNIT));
}

BOOL CHttpChannel::ClearBody()
{
    return NET_HTTPCLIENT_SetParam(m_iHandle, ENUM_HTTP_MIME_BODY, nullptr, 0, nullptr, 0);
}

std::optional<std::string> CHttpChannel::ContentType() const
{
    constexpr std::string_view kName = "Content-Type";
    char szValue[256] = {};
    if (!NET_HTTPCLIENT_GetParam(m_iHandle, ENUM_HTTP_REQ_PARAM, kName.data(), kName.size(), szValue, sizeof szValue)) {
        return std::nullopt;
    }
    return std::string(FieldText(szValue));
}

std::optional<BackEndReply> CHttpChannel::Exchange(ENUM_HTTP_METHOD byMethod, const std::string& url)
{
    NET_PELLAM_HTTP_EXCHANGE exchange = {};
    exchange.lpReqUrl = url.c_str();
    exchange.dwReqUrlLen = url.size();
    exchange.byMethod = byMethod;
    if (!NET_HTTPCLIENT_ShortLinkExchange(m_iHandle, &exchange)) {
        return std::nullopt;
    }
    return BackEndReply{exchange.dwHttpStatus, AsBytes(exchange.pReplyBody, exchange.dwReplyBodyLen)};
}

}  // namespace NETQuarn
