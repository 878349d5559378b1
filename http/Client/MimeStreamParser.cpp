/*
 * Cuts parts out of a growing buffer of multipart bytes. The caller appends what has arrived and
 * calls Next until it no longer returns Part. Next finds a part by its length or its delimiters,
 * fills the record with pointers into the buffer, and drops those bytes only at its following
 * call.
 */
#include "http/Client/MimeStreamParser.h"

#include <algorithm>
#include <utility>

#include "http/HttpText.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

using namespace Ostrel;

namespace Pellam {
namespace {

constexpr size_t kMaxHeldLen = 0x1400000;

// With its blank line; empty when there is none.
std::string_view HeadOf(std::string_view part)
{
    const size_t blankLine = FindMemory(part, DOUBLE_UTILS_CRLF);
    return part.substr(0, blankLine == kNotFound ? 0 : blankLine + DOUBLE_UTILS_CRLF.size());
}

}  // namespace

CMimeStreamParser::CMimeStreamParser(int iHandle, std::string_view boundary)
    : m_iHandle(iHandle),
      m_dashBoundary(std::string(kDashes).append(boundary)),
      m_delimiter(std::string(m_dashBoundary).append(UTILS_CRLF))
{}

CMimeStreamParser::Result CMimeStreamParser::Next(NET_PELLAM_MIME_INFO& info)
{
    // The last record pointed into these bytes, so they could not go earlier. The exchange sets
    // the count to 0, so that a call which finds no part does not lead to a second removal.
    m_held.erase(0, std::exchange(m_handedOut, 0));
    const auto part = FindPart();
    if (!part) {
        if (m_held.size() < kMaxHeldLen) {
            return Result::NeedMore;
        }
        Fail(kErrBufferTooSmall, "[%d]CHttpClientSession::RecvMimeThread, Part too long", m_iHandle);
        return Result::Failed;
    }

    // The first part is found by its delimiters, which gives a measured length to test its
    // Content-Length against.
    if (std::exchange(m_bFirstPart, false)) {
        m_bUseContentLen = IsUseContenLen(*part);
    }
    if (!ParseSingleMime(*part, info)) {
        LogError("[%d]CHttpClientSession::RecvMimeThread, ParseSingleMime Failed, dwMimeContentLen[%d]", m_iHandle,
                 static_cast<int>(part->size()));
        return Result::Failed;
    }
    // The delimiter behind the part stays in the buffer, because it also opens the next one.
    // Offsets shift with the removal, so the search mark starts again at 0.
    m_handedOut = part->data() + part->size() - m_held.data();
    m_searched = 0;
    return Result::Part;
}

std::optional<std::string_view> CMimeStreamParser::FindPart()
{
    if (m_bUseContentLen) {
        // Only the last error tells a part that has no length from one that is still arriving.
        CoreBase_SetLastError(kErrNone);
        const auto part = GetMimeContentByLength(m_held, m_delimiter);
        if (part || CoreBase_GetLastError() == kErrNone) {
            return part;
        }
    }
    return FindDelimitedPart();
}

std::optional<std::string_view> CMimeStreamParser::FindDelimitedPart()
{
    const std::string_view held = m_held;
    const size_t delimiterAt = FindMemory(held, m_delimiter);
    if (delimiterAt == kNotFound) {
        return std::nullopt;
    }
    const size_t start = delimiterAt + m_delimiter.size();
    // Boundary text inside the content does not end the part unless a line break or dashes follow
    // it: with the boundary "abc", "--abcd" is passed over.
    for (size_t at = std::max(start, m_searched); (at = held.find(m_dashBoundary, at)) != kNotFound; ++at) {
        const std::string_view behind = held.substr(at + m_dashBoundary.size());
        if (StartsWith(behind, UTILS_CRLF) || StartsWith(behind, kDashes)) {
            return held.substr(start, at - start);
        }
    }
    // A delimiter that begins later could still lack its last bytes. With 100 bytes held and a
    // delimiter of 10, offset 90 is the last that could be tested in full, and the next search
    // resumes there.
    m_searched = held.size() - m_delimiter.size();
    return std::nullopt;
}

bool CMimeStreamParser::IsUseContenLen(std::string_view part) const
{
    const std::string_view head = HeadOf(part);
    if (head.empty()) {
        return Fail(kErrBadData, "[%d]CHttpClientSession::IsUseContenLen, No DOUBLE_UTILS_CRLF, dwBuffLen[%d]",
                    m_iHandle, static_cast<int>(part.size()));
    }
    const auto length = ParseDecimal(GetContentBetweenBoundary(head, "Content-Length:", UTILS_CRLF).value_or(""));
    const size_t contentLen = part.size() - head.size();
    // A part of 102 content bytes proves a length of 102, or of 100 with the CR LF before the
    // delimiter. The first comparison keeps a huge length from wrapping in the sum.
    return length && *length <= contentLen && (*length == contentLen || *length + UTILS_CRLF.size() == contentLen);
}

BOOL CMimeStreamParser::ParseSingleMime(std::string_view part, NET_PELLAM_MIME_INFO& info)
{
    const std::string_view head = HeadOf(part);
    if (head.empty()) {
        return Fail(kErrBadData, "[%d]CHttpClientSession::ParseSingleMime, No DOUBLE_UTILS_CRLF, dwBuffLen[%d]",
                    m_iHandle, static_cast<int>(part.size()));
    }
    info = {};
    ReadMimePartHead(head, info);

    // A long content type is cut here, where a request's would be left out.
    CopyText(info.szContentType, GetContentBetweenBoundary(head, "Content-Type: ", UTILS_CRLF).value_or(""));
    info.pContent = reinterpret_cast<BYTE*>(m_held.data()) + (part.data() - m_held.data()) + head.size();
    info.dwContentLen = static_cast<DWORD>(part.size() - head.size());
    return TRUE;
}

}  // namespace Pellam
