#include "http/Server/HttpServerPack.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "http/Server/HttpServerTypes.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxHeaderLineLen = 5119;
constexpr size_t kMaxDispositionTypeLen = 64;
constexpr size_t kMaxFileNameLen = 255;
constexpr size_t kMaxDispositionLen = 319;

// A connection keeps its body buffer up to this size for the next reply, so that a device fetching picture after
// picture does not have each one allocated afresh. Larger bodies are cheap to allocate again once the C library has
// served one from its heap rather than from a fresh mapping, and 6000 idle connections holding more would hold
// gigabytes.
constexpr size_t kKeptBodyCapacity = 64 * 1024;

constexpr DWORD kProtocolHttp11 = 0;
constexpr std::string_view kStatusLineStart = "HTTP/1.1 ";
constexpr std::string_view kSeparator = ": ";
constexpr std::string_view kContentLength = "Content-Length";
constexpr std::string_view kZeroLengthLine = "Content-Length: 0\r\n";

bool HasLineBreak(std::string_view text)
{
    return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

}  // namespace

BOOL CHttpServerPack::SetHttpParam(const HTTP_REPLY_PARAM& param)
{
    return Apply(param) ? TRUE : Fail(kErrParameter);
}

bool CHttpServerPack::Apply(const HTTP_REPLY_PARAM& param)
{
    switch (param.dwCmdType) {
    case ENUM_HTTP_SERVER_PROTOCOL:
        return param.Number() == kProtocolHttp11;
    case ENUM_HTTP_SERVER_STATUS:
        return SetStatus(param.Number());
    case ENUM_HTTP_SERVER_DISPOSITION:
        return SetDisposition(param);
    case ENUM_HTTP_SERVER_CONTENT:
        return SetContent(param.Bytes());
    case ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD:
        return SetContentWithoutHead(param);
    case ENUM_HTTP_SERVER_CONTENT_HANDOVER:
        return TakeContent(param);
    case ENUM_HTTP_SERVER_ANY_REPLY:
        if (param.Name().empty()) {
            return false;
        }
        if (param.lpValue) {
            return SetHeader(param.Name(), param.Text());
        }
        RemoveHeader(param.Name());
        return true;
    default:
        return false;
    }
}

bool CHttpServerPack::SetStatus(std::optional<DWORD> status)
{
    if (!status || !GetHttpStatusString(*status)) {
        return false;
    }
    m_dwStatus = *status;
    return true;
}

bool CHttpServerPack::SetDisposition(const HTTP_REPLY_PARAM& param)
{
    if (!param.lpName || param.dwNameLen == 0 || param.dwNameLen > kMaxDispositionTypeLen || param.Bytes().empty() ||
        param.dwValueLen > kMaxFileNameLen) {
        return false;
    }
    const std::string value = std::string(param.Name()).append("; filename=").append(param.Text());
    return SetHeader("Content-Disposition", value.substr(0, kMaxDispositionLen));
}

bool CHttpServerPack::SetContent(std::string_view body)
{
    if (body.empty()) {
        RemoveHeader(kContentLength);
        m_body.clear();
        m_pHandedBody.reset();
        return true;
    }
    if (!SetHeader(kContentLength, std::to_string(body.size()))) {
        return false;
    }
    if (!StoreBody(body)) {
        LogError(
            "CHttpServerPack::SetHttpParam, ENUM_HTTP_SERVER_CONTENT, New m_pReplyBodyBuff Failed, m_dwReplyBodyLen[%d]",
            static_cast<int>(body.size()));
        RemoveHeader(kContentLength);
        return false;
    }
    return true;
}

bool CHttpServerPack::SetContentWithoutHead(const HTTP_REPLY_PARAM& param)
{
    if (param.Bytes().empty()) {
        LogError(
            "CHttpServerPack::SetHttpParam, ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD, Invalid Param, lpValue[0x%X], dwValueLen[%d]",
            LogPtr(param.lpValue), param.dwValueLen);
        return false;
    }
    if (!StoreBody(param.Bytes())) {
        LogError(
            "CHttpServerPack::SetHttpParam, ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD, New m_pReplyBodyBuff Failed, m_dwReplyBodyLen[%d]",
            param.dwValueLen);
        return false;
    }
    return true;
}

bool CHttpServerPack::TakeContent(const HTTP_REPLY_PARAM& param)
{
    if (param.Bytes().empty() || !SetHeader(kContentLength, std::to_string(param.dwValueLen))) {
        return false;
    }
    m_body.clear();
    m_pHandedBody.reset(static_cast<BYTE*>(const_cast<void*>(param.lpValue)));
    m_handedBody = param.Bytes();
    return true;
}

bool CHttpServerPack::StoreBody(std::string_view body)
{
    m_pHandedBody.reset();
    try {
        m_body.assign(body);
        return true;
    } catch (const std::bad_alloc&) {
        m_body.clear();
        return false;
    }
}

bool CHttpServerPack::SetHeader(std::string_view name, std::string_view value)
{
    if (HasLineBreak(name) || HasLineBreak(value) ||
        name.size() + kSeparator.size() + value.size() > kMaxHeaderLineLen) {
        return false;
    }
    // A reply may offer several challenges.
    size_t slot = EqualsNoCase(name, "WWW-Authenticate") ? kHeaderSlots : FindHeader(name);
    if (slot == kHeaderSlots) {
        slot = std::find(m_headers.begin(), m_headers.end(), std::string_view()) - m_headers.begin();
    }
    if (slot == kHeaderSlots) {
        return false;
    }
    std::string& line = m_headers[slot];
    line.resize(name.size() + kSeparator.size() + value.size());
    char* pAt = line.data();
    for (const std::string_view piece : {name, kSeparator, value}) {
        pAt = std::copy(piece.begin(), piece.end(), pAt);
    }
    m_usedSlots = std::max(m_usedSlots, static_cast<uint32_t>(slot + 1));
    return true;
}

void CHttpServerPack::RemoveHeader(std::string_view name)
{
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        if (IsHeaderLine(m_headers[slot], name)) {
            m_headers[slot].clear();
        }
    }
}

size_t CHttpServerPack::FindHeader(std::string_view name) const
{
    const auto isIt = [name](const std::string& line) { return IsHeaderLine(line, name); };
    const auto used = m_headers.begin() + m_usedSlots;
    const auto found = std::find_if(m_headers.begin(), used, isIt);
    return found == used ? kHeaderSlots : found - m_headers.begin();
}

// Without a length a client reads until the connection closes, and this one stays open.
bool CHttpServerPack::NeedsZeroLength() const
{
    const bool bNeverHasBody = m_dwStatus < 200 || m_dwStatus == 204 || m_dwStatus == 304;
    if (!Body().empty() || bNeverHasBody || FindHeader(kContentLength) != kHeaderSlots ||
        FindHeader("Transfer-Encoding") != kHeaderSlots) {
        return false;
    }
    const size_t type = FindHeader("Content-Type");
    return type == kHeaderSlots || !Contains(ToLower(m_headers[type]), "multipart/mixed");
}

size_t CHttpServerPack::GetHeadLen() const
{
    size_t length = kStatusLineStart.size() + std::strlen(GetHttpStatusString(m_dwStatus)) + UTILS_CRLF.size();
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        length += m_headers[slot].empty() ? 0 : m_headers[slot].size() + UTILS_CRLF.size();
    }
    return length + (NeedsZeroLength() ? kZeroLengthLine.size() : 0) + UTILS_CRLF.size();
}

std::optional<std::string_view> CHttpServerPack::PackHeader()
{
    const size_t totalLen = GetHeadLen();
    try {
        m_head.resize(totalLen);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CHttpServerPack::PackHeader, New m_pHeaderBuff Failed, dwTotalLen[%d]",
             static_cast<int>(totalLen));
        return std::nullopt;
    }
    // GetHeadLen counted exactly these pieces.
    char* pAt = m_head.data();
    const auto put = [&pAt](std::string_view piece) { pAt = std::copy(piece.begin(), piece.end(), pAt); };
    put(kStatusLineStart);
    put(GetHttpStatusString(m_dwStatus));
    put(UTILS_CRLF);
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        if (!m_headers[slot].empty()) {
            put(m_headers[slot]);
            put(UTILS_CRLF);
        }
    }
    if (NeedsZeroLength()) {
        put(kZeroLengthLine);
    }
    put(UTILS_CRLF);
    return std::string_view(m_head);
}

void CHttpServerPack::Reset()
{
    m_dwStatus = kHttpStatusOk;
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        m_headers[slot].clear();
    }
    m_usedSlots = 0;
    m_body.clear();
    m_pHandedBody.reset();
    if (m_body.capacity() > kKeptBodyCapacity) {
        m_body.shrink_to_fit();
    }
}

}  // namespace Pellam
