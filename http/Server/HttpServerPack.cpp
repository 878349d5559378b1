/*
 * Gathers one HTTP/1.1 reply from single settings and turns it into a packed head and a body.
 * Apply passes a setting to its setter, and a false from there becomes the caller's parameter
 * error. The body is either a copy in m_body or an array taken over from the caller; Body()
 * prefers the array, so storing one kind has to drop the other. PackHeader may add a zero length
 * by itself, and Reset has to come before the pack can serve the next reply.
 */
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

// Counts name, separator and value together, without the line break. For Content-Type, 12
// characters and 2 for the separator leave 5105 for the value.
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
constexpr std::string_view kSeparator = ": ";
constexpr std::string_view kContentLength = "Content-Length";
constexpr std::string_view kZeroLengthLine = "Content-Length: 0\r\n";

bool HasLineBreak(std::string_view text)
{
    return text.find('\r') != std::string_view::npos || text.find('\n') != std::string_view::npos;
}

}  // namespace

bool CHttpServerPack::Apply(const HTTP_REPLY_PARAM& param)
{
    switch (param.dwCmdType) {
    case ENUM_HTTP_SERVER_PROTOCOL:
        // Nothing is stored: the call only confirms the one protocol this pack writes. A missing
        // number compares unequal and is refused.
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
    // A null value asks for the header's removal, which succeeds also when there was none.
    if (param.lpValue) {
        return SetHeader(name, param.Text());
    }
    m_head.Remove(name);
    return true;
}

bool CHttpServerPack::SetStatus(std::optional<DWORD> status)
{
    // A missing status never equals a number, so it goes on to the refusal below. Code and text
    // change together only after the text was found, so an unknown code leaves both as they were.
    if (status == m_dwStatus) {  // whose text is known
        return true;
    }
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
    // The parts can reach 64 + 11 + 255 = 330 characters, so a long file name may lose its end
    // here.
    return SetHeader("Content-Disposition", value.substr(0, kMaxDispositionLen));
}

bool CHttpServerPack::SetContent(std::string_view body)
{
    // An empty body is a request to take back the earlier one, whether copied or handed over,
    // together with its length.
    if (body.empty()) {
        m_head.Remove(kContentLength);
        m_body.clear();
        m_pHandedBody.reset();
        return true;
    }
    // The length goes first, because its refusal leaves the old body untouched. If storing fails
    // afterwards, the length is removed again, so that the head does not announce a body that is
    // not there.
    if (!SetContentLength(body.size())) {
        return false;
    }
    if (!StoreBody(body)) {
        LogError(
            "CHttpServerPack::SetHttpParam, ENUM_HTTP_SERVER_CONTENT, New m_pReplyBodyBuff Failed, m_dwReplyBodyLen[%d]",
            static_cast<int>(body.size()));
        m_head.Remove(kContentLength);
        return false;
    }
    return true;
}

// Leaves Content-Length to the caller, and PackHeader adds none while there is a body. An empty
// body is refused here, where SetContent would clear.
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
    // The array changes owner only when this returns true. A refusal leaves before the reset
    // below, so the caller must still free it.
    if (param.Bytes().empty() || !SetContentLength(param.dwValueLen)) {
        return false;
    }
    m_body.clear();
    m_pHandedBody.reset(static_cast<BYTE*>(const_cast<void*>(param.lpValue)));
    m_handedBody = param.Bytes();
    return true;
}

// The given bytes must not lie in the pack's present body, which is let go before they are copied.
// Clearing keeps the string's buffer, so a body that fits needs no allocation.
bool CHttpServerPack::StoreBody(std::string_view body)
{
    m_pHandedBody.reset();
    try {
        m_body.clear();
        m_body.append(body);
        return true;
    } catch (const std::bad_alloc&) {
        m_body.clear();
        return false;
    }
}

bool CHttpServerPack::SetContentLength(size_t length)
{
    // With a 64-bit size_t this is 19 + 1 = 20 characters, just what the largest value needs, so
    // to_chars cannot run out of room.
    char digits[std::numeric_limits<size_t>::digits10 + 1];
    const char* pEnd = std::to_chars(std::begin(digits), std::end(digits), length).ptr;
    return m_head.Set(kContentLength, std::string_view(digits, pEnd - digits));
}

bool CHttpServerPack::SetHeader(std::string_view name, std::string_view value)
{
    // A line break inside a name or value would end the header early and turn the remainder into a
    // header or body of its own.
    if (HasLineBreak(name) || HasLineBreak(value) ||
        name.size() + kSeparator.size() + value.size() > kMaxHeaderLineLen) {
        return false;
    }
    // A reply may offer several challenges.
    return EqualsNoCase(name, "WWW-Authenticate") ? m_head.Add(name, value) : m_head.Set(name, value);
}

void CHttpServerPack::SayConnection(std::string_view option)
{
    constexpr std::string_view kConnection = "Connection";
    if (m_head.Find(kConnection) == CReplyHead::kSlots) {
        SetHeader(kConnection, option);  // a full table leaves it out
    }
}

// Without a length a client reads until the connection closes, and this one stays open.
bool CHttpServerPack::NeedsZeroLength() const
{
    const bool bNeverHasBody = m_dwStatus < 200 || m_dwStatus == 204 || m_dwStatus == 304;
    if (bNeverHasBody || m_head.Find(kContentLength) != CReplyHead::kSlots ||
        m_head.Find("Transfer-Encoding") != CReplyHead::kSlots) {
        return false;
    }
    const size_t type = m_head.Find("Content-Type");
    // The parts of a multipart/mixed reply follow its head later, and a length of 0 would tell the
    // client that nothing comes. The line is lowercased because media types ignore case.
    return type == CReplyHead::kSlots || !Contains(ToLower(m_head.Line(type)), "multipart/mixed");
}

std::optional<std::string_view> CHttpServerPack::PackHeader()
{
    const std::string_view addedLine = Body().empty() && NeedsZeroLength() ? kZeroLengthLine : std::string_view();
    try {
        return m_head.Pack(m_statusText, addedLine);
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "CHttpServerPack::PackHeader, New m_pHeaderBuff Failed, dwTotalLen[%d]",
             static_cast<int>(m_head.PackedLength(m_statusText, addedLine)));
        return std::nullopt;
    }
}

void CHttpServerPack::Reset()
{
    m_dwStatus = kHttpStatusOk;
    m_statusText = kHttpStatusOkText;
    m_head.Clear();
    m_body.clear();
    // The view m_handedBody is left as it is; Body() uses it only while this pointer is set.
    m_pHandedBody.reset();
    if (m_body.capacity() > kKeptBodyCapacity) {
        m_body.shrink_to_fit();
    }
}

}  // namespace Pellam
