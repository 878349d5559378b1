#include "http/Client/HttpClientSession.h"

#include <algorithm>
#include <cstring>

#include "http/Http2/Hpack.h"
#include "http/HttpText.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr std::string_view kContentType = "Content-Type";
constexpr std::string_view kContentLength = "Content-Length";
constexpr DWORD kMaxCredentialLen = 480;
constexpr DWORD kMaxAlpnLen = 255;
constexpr DWORD kMaxParts = 255;
constexpr DWORD kLocalIPSize = 128;
constexpr DWORD kHighestMaxBodyLen = 0x20000000;
constexpr size_t kMaxFileNameLen = 259;

// A value that has to have exactly the size of its type.
template <typename T>
std::optional<T> ValueAs(std::string_view value)
{
    if (value.size() != sizeof(T)) {
        return std::nullopt;
    }
    T result;
    std::memcpy(&result, value.data(), sizeof(result));
    return result;
}

std::optional<std::string_view> GuessContentType(std::string_view text)
{
    if (Contains(text, "{") && Contains(text, "}")) {
        return "application/json";
    }
    if (Contains(text, "<") && Contains(text, ">")) {
        return "application/xml";
    }
    return std::nullopt;
}

bool IsFileName(const char* pName)
{
    return pName && std::strlen(pName) <= kMaxFileNameLen;
}

}  // namespace

BOOL CHttpClientSession::Start(void*)
{
    m_headers.ModifyReqHead("Accept-Encoding", "gzip");
    LogInfo("[%d]CHttpClientSession::Start, SUCC", GetIndex());
    return TRUE;
}

BOOL CHttpClientSession::Stop()
{
    GiveH2SessionBack();
    m_pStream.reset();
    CloseLink();
    DestroyLink();
    LogInfo("[%d]CHttpClientSession::Stop, Finish", GetIndex());
    return TRUE;
}

BOOL CHttpClientSession::SetHttpParam(DWORD dwCmdType, const void* lpName, DWORD dwNameLen, const void* lpValue,
                                      DWORD dwValueLen)
{
    const std::string_view value = AsBytes(lpValue, lpValue ? dwValueLen : 0);
    const std::string_view text = BufferText(lpValue, dwValueLen);
    switch (dwCmdType) {
    case ENUM_HTTP_VER:
        return SetVersion(value);
    case ENUM_HTTP_USER:
        return SetUser(lpName, dwNameLen, lpValue, dwValueLen);
    case ENUM_HTTP_BODY:
        return SetBody(value);
    case ENUM_HTTP_PARAM:
        return m_headers.SetByCaller(BufferText(lpName, dwNameLen), lpValue ? std::optional(text) : std::nullopt);
    case ENUM_HTTP_AUTHEN:
        return value.size() == sizeof(DWORD) ? m_authen.SetMode(value[0]) : Fail(kErrParameter);
    case ENUM_HTTP_DIGEST_EFFIC_FIRST_OFF:
    case ENUM_HTTP_DIGEST_EFFIC_FIRST_ON:
        m_authen.SetDigestOnFirstPass(dwCmdType == ENUM_HTTP_DIGEST_EFFIC_FIRST_ON);
        return TRUE;
    case ENUM_HTTP_CONNECT_TIMEOUT:
    case ENUM_HTTP_SEND_TIMEOUT:
    case ENUM_HTTP_RECV_TIMEOUT:
    case ENUM_HTTP_RECV_TIMEOUT_WITHOUT_COREBASE:
        return SetTimeOut(dwCmdType, value);
    case ENUM_HTTP_ALPN_PROTO:
        if (value.empty() || value.size() > kMaxAlpnLen) {
            return Fail(kErrParameter);
        }
        m_connect.alpn = value;
        return TRUE;
    case ENUM_HTTP_CERTIFICATE:
        return SetCertificate(value);
    case ENUM_HTTP_MIME_BODY:
        return SetMimeBody(lpValue, dwValueLen);
    case ENUM_HTTP_RECV_BODY_SIZE:
        return SetMaxBodyLen(value);
    case ENUM_HTTP_LOCAL_IP:
        if (!lpValue || dwValueLen > kLocalIPSize || text.size() == kLocalIPSize) {
            return Fail(kErrParameter);
        }
        m_localIP = text;
        return TRUE;
    case ENUM_HTTP_MIME_WITHOUT_CONTENT_LENGTH:
        m_parts.OmitPartLengths();
        return TRUE;
    default:
        return Fail(kErrParameter, "[%d]CHttpClientSession::SetHttpParam, Invalid dwCmdType[%d]", GetIndex(),
                    dwCmdType);
    }
}

BOOL CHttpClientSession::SetVersion(std::string_view value)
{
    DWORD dwVersion = 0;
    if (value.empty() || value.size() > sizeof(dwVersion)) {
        return Fail(kErrParameter);
    }
    std::memcpy(&dwVersion, value.data(), value.size());
    if (dwVersion > ENUM_HTTP_VERSION_2) {
        return Fail(kErrParameter);
    }
    m_dwVersion = dwVersion;
    return TRUE;
}

BOOL CHttpClientSession::SetUser(const void* lpName, DWORD dwNameLen, const void* lpValue, DWORD dwValueLen)
{
    if (!lpName || !lpValue || dwNameLen > kMaxCredentialLen || dwValueLen > kMaxCredentialLen) {
        return Fail(kErrParameter);
    }
    m_authen.SetUser(BufferText(lpName, dwNameLen), BufferText(lpValue, dwValueLen));
    return TRUE;
}

BOOL CHttpClientSession::AnnounceLength(uint64_t length)
{
    return m_headers.ModifyReqHead(kContentLength, std::to_string(length));
}

BOOL CHttpClientSession::SetBody(std::string_view body)
{
    if (body.empty()) {
        std::string().swap(m_reqBody);
        return m_headers.ModifyReqHead(kContentLength, std::nullopt);
    }
    // All that can fail comes first, so that the body and its announced length change together.
    m_reqBody.reserve(body.size());
    if (!m_headers.HasInAnyCase(kContentType) &&
        !m_headers.ModifyReqHead(kContentType, GuessContentType(BufferText(body.data(), body.size())))) {
        return FALSE;
    }
    if (!AnnounceLength(body.size())) {
        return FALSE;
    }
    m_reqBody = body;
    return TRUE;
}

void CHttpClientSession::DropParts()
{
    m_parts.Clear();
    SetBody({});
    m_headers.ModifyReqHead(kContentType, std::nullopt);
}

BOOL CHttpClientSession::SetMimeBody(const void* lpValue, DWORD dwValueLen)
{
    if (!lpValue || dwValueLen == 0) {
        DropParts();
        return TRUE;
    }
    constexpr DWORD kUnitSize = sizeof(NET_PELLAM_MIME_UNIT);
    const DWORD dwCount = dwValueLen / kUnitSize;
    if (dwValueLen % kUnitSize != 0 || dwCount > kMaxParts) {
        return Fail(
            kErrParameter,
            "[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY, dwValueLen[%d] != byNumOfMultiPart[%d] * sizeof(NET_PELLAM_MIME_UNIT)[%d]",
            GetIndex(), dwValueLen, static_cast<BYTE>(dwCount), kUnitSize);
    }
    if (!m_parts.Set(static_cast<NET_PELLAM_MIME_UNIT*>(const_cast<void*>(lpValue)), dwCount) ||
        !m_headers.ModifyReqHead(kContentType, m_parts.ContentType()) || !AnnounceLength(m_parts.CalcMimeBodyLen())) {
        DropParts();
        return FALSE;
    }
    m_reqBody.clear();
    LogInfo("[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_MIME_BODY SUCC, iTotalbodyLen[%d]", GetIndex(),
            static_cast<int>(m_parts.CalcMimeBodyLen()));
    return TRUE;
}

BOOL CHttpClientSession::SetTimeOut(DWORD dwCmdType, std::string_view value)
{
    const auto given = ValueAs<DWORD>(value);
    if (!given) {
        return Fail(kErrParameter);
    }
    if (dwCmdType == ENUM_HTTP_CONNECT_TIMEOUT) {
        m_connect.dwConnectTimeOut = *given;
        LogInfo("[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_CONNECT_TIMEOUT, m_dwConnectTimeOut[%d]", GetIndex(),
                *given);
        return TRUE;
    }
    // As on the links, 0 asks for the default.
    const DWORD dwTimeOut = *given != 0 ? *given : kDefaultHttpTimeOut;
    if (dwCmdType == ENUM_HTTP_SEND_TIMEOUT) {
        m_connect.dwSendTimeOut = dwTimeOut;
        LogInfo("[%d]CHttpClientSession::SetHttpParam, ENUM_HTTP_SEND_TIMEOUT, m_dwSendTimeOut[%d]", GetIndex(),
                dwTimeOut);
        return TRUE;
    }
    m_dwRecvTimeOut = dwTimeOut;
    if (dwCmdType == ENUM_HTTP_RECV_TIMEOUT) {
        m_connect.dwRecvTimeOut = dwTimeOut;
    }
    return TRUE;
}

BOOL CHttpClientSession::SetCertificate(std::string_view value)
{
    const auto given = ValueAs<NET_PELLAM_HTTP_CERTIFICATE>(value);
    if (!given || given->byVerifyMode > 1) {
        return Fail(kErrParameter);
    }
    const bool bVerify = given->byVerifyMode == 1;
    if (bVerify && !(IsFileName(given->pUserCertificateFile) && IsFileName(given->pUserPrivateKeyFile) &&
                     IsFileName(given->pCACertificateFile))) {
        return Fail(kErrParameter);
    }
    m_connect.certificateFile = bVerify ? given->pUserCertificateFile : "";
    m_connect.privateKeyFile = bVerify ? given->pUserPrivateKeyFile : "";
    m_connect.caFile = bVerify ? given->pCACertificateFile : "";
    m_connect.byVerifyMode = given->byVerifyMode;
    return TRUE;
}

BOOL CHttpClientSession::SetMaxBodyLen(std::string_view value)
{
    const auto given = ValueAs<DWORD>(value);
    if (!given || *given > kHighestMaxBodyLen) {
        return Fail(kErrParameter);
    }
    if (*given > kDefaultMaxBodyLen) {
        m_dwMaxBodyLen = *given;
    }
    return TRUE;
}

BOOL CHttpClientSession::GetHttpParam(DWORD dwCmdType, const void* lpName, DWORD dwNameLen, void* lpValue,
                                      DWORD dwValueLen) const
{
    if (!lpName || dwNameLen == 0 || !lpValue || dwValueLen == 0) {
        return Fail(kErrParameter);
    }
    const std::string_view name = BufferText(lpName, dwNameLen);
    const auto give = [&](std::string_view text, size_t extraRoom, DWORD dwError) -> BOOL {
        return text.size() + extraRoom <= dwValueLen ? CopyText(static_cast<char*>(lpValue), dwValueLen, text)
                                                     : Fail(dwError);
    };

    if (dwCmdType == ENUM_HTTP_REQ_PARAM) {
        const HTTP_HEADER* pHeader = m_headers.Find(name);
        if (!pHeader) {
            return Fail(kErrParameter);
        }
        std::string_view text = pHeader->value;
        text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
        return give(text, UTILS_CRLF.size(), kErrBufferTooSmall);
    }
    if (dwCmdType == ENUM_HTTP_AUTHORIZATION) {
        return give(m_authen.LastDigest(), 1, kErrParameter);
    }
    if (!m_bHeadCompleted) {
        return Fail(kErrWrongState, "[%d]CHttpClientSession::GetHttpParam, m_bHeadCompleted == FALSE", GetIndex());
    }
    const std::vector<std::string> values = ReplyHeaders(name);
    return values.empty() ? Fail(kErrParameter) : give(values.front(), 1, kErrBufferTooSmall);
}

std::vector<std::string> CHttpClientSession::ReplyHeaders(std::string_view name) const
{
    if (m_bH2Reply) {
        return GetH2ValuesByName(name, m_replyHead);
    }
    std::vector<std::string> values;
    for (std::string_view rest = m_replyHead; const auto value = FindHttpHeader(rest, name);) {
        values.emplace_back(*value);
        rest.remove_prefix(value->data() + value->size() - rest.data());
    }
    return values;
}

bool CHttpClientSession::ReplyHeaderIs(std::string_view name, std::string_view value) const
{
    const std::vector<std::string> values = ReplyHeaders(name);
    return !values.empty() && EqualsNoCase(TrimBlanks(values.front()), value);
}

}  // namespace Pellam
