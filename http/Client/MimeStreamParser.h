#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpTypes.h"

namespace Pellam {

// Cuts a multipart reply into its parts as its bytes arrive. A part is complete with the delimiter that follows it, and
// its content then ends with the CR LF before that delimiter. Once the first part has shown a true Content-Length, the
// others that have one are complete with their last byte, and end there. Not thread-safe.
class CMimeStreamParser {
public:
    enum class Result { NeedMore, Part, Failed };

    // The handle is for the log.
    CMimeStreamParser(int iHandle, std::string_view boundary);

    void Append(std::string_view bytes) { m_held.append(bytes); }

    // The record points into this parser until the next call of either operation. Errors: 11 a part without a blank
    // line, 43 one that does not end within 20 MiB.
    Result Next(NET_PELLAM_MIME_INFO& info);

private:
    std::optional<std::string_view> FindPart();
    std::optional<std::string_view> FindDelimitedPart();
    bool IsUseContenLen(std::string_view part) const;
    BOOL ParseSingleMime(std::string_view part, NET_PELLAM_MIME_INFO& info);

    const int m_iHandle;
    const std::string m_dashBoundary;
    const std::string m_delimiter;
    std::string m_held;
    size_t m_handedOut = 0;  // how much of m_held goes at the next call
    size_t m_searched = 0;   // no delimiter that ends a part begins before this offset
    bool m_bFirstPart = true;
    bool m_bUseContentLen = false;
};

}  // namespace Pellam
