#include "http/Client/RequestHeaders.h"

#include <algorithm>

#include "http/HttpText.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxHeaders = 15;
constexpr size_t kMaxNameLen = 62;
constexpr size_t kMaxNameAndValueLen = 4090;
constexpr std::string_view kHost = "Host";

bool IsHeaderName(std::string_view name)
{
    return !name.empty() && name.size() <= kMaxNameLen && !HasControlBytes(name) &&
           name.find_first_of(": ") == kNotFound;
}

}  // namespace

BOOL CRequestHeaders::ModifyReqHead(std::string_view name, std::optional<std::string_view> value)
{
    if (!IsHeaderName(name) || HasControlBytes(value.value_or(""))) {
        return Fail(kErrParameter, "[%d]CHttpClientSession::ModifyReqHead, Invalid name or value", m_owner.GetIndex());
    }
    const HTTP_HEADER* pMatch = Find(name);
    const int iMatch = pMatch ? static_cast<int>(pMatch - m_headers.data()) : -1;
    if (!value) {
        if (pMatch) {
            m_headers.erase(m_headers.begin() + iMatch);
        }
        return TRUE;
    }

    const int iFree = m_headers.size() < kMaxHeaders ? static_cast<int>(m_headers.size()) : -1;
    if ((!pMatch && iFree < 0) || name.size() + value->size() > kMaxNameAndValueLen) {
        return Fail(kErrBufferTooSmall,
                    "[%d]CHttpClientSession::ModifyReqHead, NET_VELK_NOENOUGH_BUF, nNullIndex[%d], nMatchIndex[%d]",
                    m_owner.GetIndex(), iFree, iMatch);
    }
    if (pMatch) {
        m_headers[iMatch].value = *value;
    } else {
        m_headers.push_back({std::string(name), std::string(*value)});
    }
    return TRUE;
}

BOOL CRequestHeaders::SetByCaller(std::string_view name, std::optional<std::string_view> value)
{
    if (!ModifyReqHead(name, value)) {
        return FALSE;
    }
    if (m_bAutomaticHost && EqualsNoCase(name, kHost)) {
        m_bAutomaticHost = false;
        if (name != kHost) {
            ModifyReqHead(kHost, std::nullopt);
        }
    }
    return TRUE;
}

BOOL CRequestHeaders::FollowHost(std::string_view hostPart)
{
    if (!m_bAutomaticHost && HasHostHeader()) {
        return TRUE;
    }
    if (!ModifyReqHead(kHost, hostPart)) {
        return FALSE;
    }
    m_bAutomaticHost = true;
    return TRUE;
}

const HTTP_HEADER* CRequestHeaders::Find(std::string_view name) const
{
    const auto found = std::find_if(m_headers.begin(), m_headers.end(),
                                    [name](const HTTP_HEADER& header) { return header.name == name; });
    return found == m_headers.end() ? nullptr : &*found;
}

bool CRequestHeaders::HasInAnyCase(std::string_view name) const
{
    return std::any_of(m_headers.begin(), m_headers.end(),
                       [name](const HTTP_HEADER& header) { return EqualsNoCase(header.name, name); });
}

bool CRequestHeaders::HasHostHeader() const
{
    return HasInAnyCase(kHost);
}

std::string CRequestHeaders::Pack() const
{
    std::string lines;
    for (const HTTP_HEADER& header : m_headers) {
        lines.append(header.name).append(": ").append(header.value).append(UTILS_CRLF);
    }
    return lines.append(UTILS_CRLF);
}

}  // namespace Pellam
