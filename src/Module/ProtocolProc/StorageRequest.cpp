#include "src/Module/ProtocolProc/StorageRequest.h"

#include <cstring>
#include <utility>

#include "http/Server/HttpServerInterface.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/ProtocolProc/Targets.h"
#include "src/Module/SSListen/SSListenBase.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kHeaderValueSize = 255;

}  // namespace

int CStorageRequest::ListenHandle() const
{
    return m_listen.GetIndex();
}

BOOL CStorageRequest::ReadRequestLine()
{
    return m_call.GetRequestLine(m_message.dwStreamID, m_byMethod, m_szURL);
}

std::string_view CStorageRequest::Target() const
{
    return FieldText(m_szURL);
}

std::string CStorageRequest::LoggableTarget() const
{
    const std::string_view target = Target();
    const size_t field = target.find(kTokenField);
    if (field == std::string_view::npos) {
        return std::string(target);
    }
    return std::string(target.substr(0, field + kTokenField.size())) + "***";
}

std::optional<std::string> CStorageRequest::Header(const char* pName) const
{
    char szValue[kHeaderValueSize] = {};
    if (!m_call.GetParam(m_message.dwStreamID, {ENUM_HTTP_SERVER_ANY_REQ, pName, static_cast<DWORD>(std::strlen(pName)),
                                                szValue, sizeof szValue})) {
        return std::nullopt;
    }
    return std::string(FieldText(szValue));
}

std::string_view CStorageRequest::Body() const
{
    return m_message.pData ? AsBytes(m_message.pData, m_message.dwDataLen) : "";
}

BOOL CStorageRequest::GetParam(ENUM_HTTP_SERVER_REQUEST_TYPE enumType, void* pValue, size_t size) const
{
    return m_call.GetParam(m_message.dwStreamID, {enumType, nullptr, 0, pValue, static_cast<DWORD>(size)});
}

BOOL CStorageRequest::SetParam(ENUM_HTTP_SERVER_REPLY_TYPE enumType, std::string_view name, std::string_view value)
{
    return m_call.SetParam(m_message.dwStreamID, {enumType, name.data(), static_cast<DWORD>(name.size()), value.data(),
                                                  static_cast<DWORD>(value.size())});
}

BOOL CStorageRequest::Reply(DWORD dwStatus, std::string_view body)
{
    m_replyBodyLen = body.size();
    return SetStatus(dwStatus) && SetParam(ENUM_HTTP_SERVER_CONTENT, {}, body);
}

BOOL CStorageRequest::SetStatus(DWORD dwStatus)
{
    return SetParam(ENUM_HTTP_SERVER_STATUS, {}, AsBytes(&dwStatus, sizeof dwStatus));
}

BOOL CStorageRequest::Reply(DWORD dwStatus, CoreArrayPtr pBody, DWORD dwLen)
{
    if (dwLen == 0) {
        return Reply(dwStatus, {});
    }
    m_replyBodyLen = dwLen;
    if (!SetStatus(dwStatus) || !SetParam(ENUM_HTTP_SERVER_CONTENT_HANDOVER, {}, AsBytes(pBody.get(), dwLen))) {
        return FALSE;
    }
    pBody.release();
    return TRUE;
}

BOOL CStorageRequest::SetReplyHeader(std::string_view name, std::string_view value)
{
    return SetParam(ENUM_HTTP_SERVER_ANY_REPLY, name, value);
}

bool CStorageRequest::SendReply()
{
    return m_call.Reply(m_message.dwStreamID) == static_cast<int>(m_replyBodyLen);
}

BOOL CStorageRequest::Refuse(std::string text)
{
    m_errorText = std::move(text);
    return FALSE;
}

BOOL CStorageRequest::LogAndRefuse(std::string text)
{
    LogError("%s", text.c_str());
    return Refuse(std::move(text));
}

std::optional<std::string_view> GetUrlParam(std::string_view text, std::string_view key, std::string_view end,
                                            size_t capacity)
{
    const size_t start = text.find(key);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(start + key.size());
    return rest.substr(0, end.empty() ? rest.size() : rest.find(end)).substr(0, capacity);
}

}  // namespace NETQuarn
