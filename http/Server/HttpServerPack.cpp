#include "http/Server/HttpServerPack.h"

#include <algorithm>
#include <charconv>
#include <limits>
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

// Returns the end of the copy.
char* Put(char* pAt, std::string_view piece)
{
    return std::copy(piece.begin(), piece.end(), pAt);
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
        return SetAnyHeader(param);
    default:
        return false;
    }
}

bool CHttpServerPack::SetAnyHeader(const HTTP_REPLY_PARAM& param)
{
    const std::string_view name = param.Name();
    if (name.empty()) {
        return false;
    }
    if (param.lpValue) {
        return SetHeader(name, param.Text());
    }
    RemoveHeader(name);
    return true;
}

bool CHttpServerPack::SetStatus(std::optional<DWORD> status)
{
    const std::string_view text = status ? HttpStatusText(*status) : std::string_view();
    if (text.empty()) {
        return false;
    }
    m_dwStatus = *status;
    m_statusText = text;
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
    if (!SetContentLength(body.size())) {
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
    if (param.Bytes().empty() || !SetContentLength(param.dwValueLen)) {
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

bool CHttpServerPack::SetContentLength(size_t length)
{
    char digits[std::numeric_limits<size_t>::digits10 + 1];
    const char* pEnd = std::to_chars(std::begin(digits), std::end(digits), length).ptr;
    return PutHeader(kContentLength, std::string_view(digits, pEnd - digits));
}

bool CHttpServerPack::SetHeader(std::string_view name, std::string_view value)
{
    if (HasLineBreak(name) || HasLineBreak(value) ||
        name.size() + kSeparator.size() + value.size() > kMaxHeaderLineLen) {
        return false;
    }
    return PutHeader(name, value);
}

bool CHttpServerPack::PutHeader(std::string_view name, std::string_view value)
{
    // A reply may offer several challenges.
    size_t slot = EqualsNoCase(name, "WWW-Authenticate") ? kHeaderSlots : FindHeader(name);
    if (slot == kHeaderSlots) {
        const auto isFree = [](const std::string& line) { return line.empty(); };
        slot = std::find_if(m_headers.begin(), m_headers.end(), isFree) - m_headers.begin();
    }
    if (slot == kHeaderSlots) {
        return false;
    }
    std::string& line = m_headers[slot];
    line.resize(name.size() + kSeparator.size() + value.size());
    Put(Put(Put(line.data(), name), kSeparator), value);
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
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        if (IsHeaderLine(m_headers[slot], name)) {
            return slot;
        }
    }
    return kHeaderSlots;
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

size_t CHttpServerPack::GetHeadLen(std::string_view addedLine) const
{
    size_t length = kStatusLineStart.size() + m_statusText.size() + UTILS_CRLF.size();
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        length += m_headers[slot].empty() ? 0 : m_headers[slot].size() + UTILS_CRLF.size();
    }
    return length + addedLine.size() + UTILS_CRLF.size();
}

std::optional<std::string_view> CHttpServerPack::PackHeader()
{
    const std::string_view addedLine = NeedsZeroLength() ? kZeroLengthLine : std::string_view();
    const size_t totalLen = GetHeadLen(addedLine);
    try {
        m_head.resize(totalLen);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CHttpServerPack::PackHeader, New m_pHeaderBuff Failed, dwTotalLen[%d]",
             static_cast<int>(totalLen));
        return std::nullopt;
    }
    // GetHeadLen counted exactly these pieces.
    char* pAt = Put(Put(Put(m_head.data(), kStatusLineStart), m_statusText), UTILS_CRLF);
    for (size_t slot = 0; slot < m_usedSlots; ++slot) {
        if (!m_headers[slot].empty()) {
            pAt = Put(Put(pAt, m_headers[slot]), UTILS_CRLF);
        }
    }
    Put(Put(pAt, addedLine), UTILS_CRLF);
    return std::string_view(m_head);
}

void CHttpServerPack::Reset()
{
    m_dwStatus = kHttpStatusOk;
    m_statusText = kHttpStatusOkText;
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
