#include "src/Module/Client/SSClientKMS.h"

#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/Depend/Json/Json.h"
#include "src/Module/Client/Refusals.h"
#include "src/Module/ProtocolProc/Targets.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

constexpr size_t kMaxCredentialLen = 259;

}  // namespace

CSSClientKMS::CSSClientKMS() : CSSClientBase(NET_QUARN_SS_CLIENT_TYPE_KMS, kKmsUploadPath) {}

BOOL CSSClientKMS::SetKMSUser(const char* pName, const char* pValue)
{
    std::string& credential = StartsWith(pName, kKmsUserNameKey) ? m_userName : m_password;
    credential = std::string_view(pValue).substr(0, kMaxCredentialLen);
    return TRUE;
}

BOOL CSSClientKMS::DoUpload(char* pUrl, DWORD dwUrlLen, const char* pContent, DWORD dwContentLen)
{
    const std::optional<uint64_t> size = MeasureUpload(pContent, dwContentLen);
    if (!size) {
        return Fail(kErrParameter, "[%d]CSSClientKMS::DoUpload open file Failed", GetIndex());
    }
    if (*size >= kUploadLimit) {
        return Fail(kErrUploadTooLarge, "[%d]CSSClientKMS::DoUpload exceed max file len 50M!", GetIndex());
    }
    std::string target = m_requestPath;
    if (!AuthorizeTarget(target)) {
        return PassErrorOn("[%d]CSSClientKMS::DoUpload, GetToken Failed");
    }

    FormParts parts;
    try {
        parts.push_back(MakePart(kPicturePartName, FirstPath(), pContent, dwContentLen));
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "[%d]CSSClientKMS::DoUpload new NET_PELLAM_MIME_UNIT Failed", GetIndex());
    }
    if (!m_channel.SetParts(parts)) {
        return PassErrorOn("[%d]CSSClientKMS::DoUpload NET_HTTPCLIENT_SetParam Failed");
    }
    const auto reply = m_channel.Exchange(ENUM_HTTP_METHOD_POST, MakeUrl(target));
    if (!reply) {
        return PassErrorOn("[%d]CSSClientKMS::DoUpload NET_HTTPCLIENT_ShortLinkExchange Failed error[%d]");
    }
    if (!reply->IsOk()) {
        return Fail(UploadRefusal(*reply), "[%d]CSSClientKMS::DoUpload response json has error code !", GetIndex());
    }
    std::string url;
    if (!ParseResponse(reply->body, "url", url)) {
        return Fail(kErrKmsUploadReply, "[%d]CSSClientKMS::DoUpload, ParseResponse Failed", GetIndex());
    }
    return HandOutUrl(url, pUrl, dwUrlLen);
}

BOOL CSSClientKMS::AuthorizeTarget(std::string& target)
{
    std::string token;
    if (!GetToken(token)) {
        return FALSE;
    }
    target = WithQueryField(target, std::string(kTokenField) + token);
    return TRUE;
}

BOOL CSSClientKMS::GetToken(std::string& token) const
{
    // The doubled '&' is part of the dialect.
    const std::string url =
        MakeUrl(Format("%s?username=%s&&password=%s", kKmsTokenPath, m_userName.c_str(), m_password.c_str()));
    if (url.size() > kMaxQueryUrlLen) {
        return Fail(kErrParameter, "[%d]CSSClientKMS::GetToken, Invalid dwUrlLen[%d]", GetIndex(),
                    static_cast<int>(url.size()));
    }
    CHttpChannel channel;
    if (!channel.Open()) {
        return PassErrorOn("[%d]CSSClientKMS::GetToken, NET_HTTPCLIENT_Create Failed error[%d]");
    }
    const auto reply = channel.Exchange(ENUM_HTTP_METHOD_GET, url);
    if (!reply) {
        return PassErrorOn("[%d]CSSClientKMS::GetToken, NET_HTTPCLIENT_ShortLinkExchange Failed error[%d]");
    }
    if (reply->body.empty()) {
        return Fail(kErrKmsTokenReply, "[%d]CSSClientKMS::GetToken, Invalid Outputbuf, lpOutBuf[0x%X], dwOutBufLen[%d]",
                    GetIndex(), LogPtr(reply->body.data()), 0);
    }
    if (RefusesCredentials(*reply)) {
        return Fail(kErrAuthorization, "[%d]CSSClientKMS::GetToken, authorization fail", GetIndex());
    }
    if (!ParseResponse(reply->body, "token", token) || HasControlOrTab(token)) {
        return Fail(kErrKmsTokenReply, "[%d]CSSClientKMS::GetToken, ParseResponse Failed", GetIndex());
    }
    token = token.substr(0, kMaxTokenLen);
    return TRUE;
}

BOOL CSSClientKMS::ParseResponse(std::string_view body, const char* pKey, std::string& value) const
{
    const JsonPtr json = ParseJson(body);
    const std::optional<int> iRet = JsonInt(json.get(), "ret");
    const std::optional<std::string_view> text = JsonString(json.get(), pKey);
    if (!json) {
        LogError("[%d]CSSClientKMS::ParseResponse, cJSON_Parse Failed", GetIndex());
    } else if (!iRet || !JsonString(json.get(), "msg")) {
        LogError("[%d]CSSClientKMS::ParseResponse, No ret or msg", GetIndex());
    } else if (*iRet != 0) {
        LogError("[%d]CSSClientKMS::ParseResponse, Invalid valueint[%d]", GetIndex(), *iRet);
    } else if (!text) {
        LogError("[%d]CSSClientKMS::ParseResponse, cJSON_GetObjectItem Failed", GetIndex());
    } else {
        value = *text;
        return TRUE;
    }
    return FALSE;
}

}  // namespace NETQuarn
