#pragma once

#include <array>
#include <string>
#include <string_view>

namespace NETQuarn {

// A URI text as a prefix that begins with '/', the token, and a name. The central form is all prefix.
using UriPieces = std::array<std::string_view, 3>;

inline size_t UriLength(const UriPieces& pieces)
{
    return pieces[0].size() + pieces[1].size() + pieces[2].size();
}

// For a device's text that goes into a name, of which hosts make paths, and into a URI, which a download ends at the
// first token field. The text keeps its length.
void CleanName(char* pText, size_t len);

// The texts of one save, in one allocation. The URI that the caller is given comes first, so that the buffer can be
// given back as it is; behind it, each ended by a NUL, come the plain URI and the object name for the host. Not
// thread-safe; one lives for one save.
class CSaveTexts {
public:
    // The object name is the token and the file name, cleaned. The plain URI is to be uriLen bytes long. The URI given
    // back is the plain one, or its form encoding.
    CSaveTexts(std::string_view token, std::string_view fileName, size_t uriLen, bool bGivesEncoded);

    // Valid until TakeGiven.
    std::string_view CleanFileName() const { return std::string_view(m_texts).substr(m_fileAt); }

    // The pieces, uriLen bytes in all, may be parts of the cleaned file name. The token's hex digits are kept as they
    // are in the form encoding.
    void SetUri(const UriPieces& pieces);

    // For the host's call. Valid until TakeGiven.
    char* Uri() { return m_texts.data() + m_uriAt; }
    char* Name() { return m_texts.data() + m_uriAt + m_uriLen + 1; }

    // The URI for the caller, which ends the other texts.
    std::string TakeGiven();

private:
    const bool m_bGivesEncoded;
    const size_t m_uriLen;
    const size_t m_uriAt;
    const size_t m_fileAt;
    std::string m_texts;  // the NULs come from its growing
    size_t m_givenLen = 0;
};

}  // namespace NETQuarn
