#include "src/Module/Business/SaveTexts.h"

#include <algorithm>

#include "src/Module/Business/FormUrl.h"
#include "src/Module/ProtocolProc/Targets.h"

namespace NETQuarn {
namespace {

// A URI with '%' or '+' would be decoded into another on its way back.
constexpr std::array<bool, 256> kUnwantedInName = [] {
    std::array<bool, 256> unwanted{};
    for (int c = 0; c < 256; ++c) {
        unwanted[c] = c == '%' || c == '+' || c == '/' || c == '\\' || c < 0x20 || c == 0x7F;
    }
    return unwanted;
}();

}  // namespace

void CleanName(char* pText, size_t len)
{
    std::replace_if(
        pText, pText + len, [](char c) { return kUnwantedInName[static_cast<unsigned char>(c)]; }, 'A');
    const std::string_view name(pText, len);
    for (size_t at = 0; (at = name.find(kTokenField, at)) != std::string_view::npos;) {
        at += kTokenField.size();
        pText[at - 1] = 'A';
    }
}

CSaveTexts::CSaveTexts(std::string_view token, std::string_view fileName, size_t uriLen, bool bGivesEncoded)
    : m_bGivesEncoded(bGivesEncoded),
      m_uriLen(uriLen),
      m_uriAt((bGivesEncoded ? kFormUrlMaxGrowth * uriLen : uriLen) + 1),
      m_fileAt(m_uriAt + uriLen + 1 + token.size()),
      m_texts(m_fileAt + fileName.size(), '\0')
{
    std::copy(token.begin(), token.end(), m_texts.data() + m_fileAt - token.size());
    std::copy(fileName.begin(), fileName.end(), m_texts.data() + m_fileAt);
    CleanName(m_texts.data() + m_fileAt, fileName.size());
}

void CSaveTexts::SetUri(const UriPieces& pieces)
{
    char* pEnd = Uri();
    for (const std::string_view piece : pieces) {
        pEnd = std::copy(piece.begin(), piece.end(), pEnd);
    }
    if (!m_bGivesEncoded) {
        m_givenLen = std::copy(Uri(), pEnd, m_texts.data()) - m_texts.data();
        return;
    }
    const auto& [prefix, token, name] = pieces;
    char* pGiven = m_texts.data();
    *pGiven = '/';
    pGiven = FormUrlEncodeTo(pGiven + 1, prefix.substr(1));
    pGiven = std::copy(token.begin(), token.end(), pGiven);
    m_givenLen = FormUrlEncodeTo(pGiven, name) - m_texts.data();
}

std::string CSaveTexts::TakeGiven()
{
    m_texts.resize(m_givenLen);
    return std::move(m_texts);
}

}  // namespace NETQuarn
