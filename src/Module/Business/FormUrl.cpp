#include "src/Module/Business/FormUrl.h"

#include <algorithm>
#include <array>
#include <optional>

namespace NETQuarn {
namespace {

// Letters count on from 10, past 'f' too.
constexpr std::optional<int> DigitValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    return std::nullopt;
}

// The characters that a form sends as they are: letters, digits and "-_.~".
constexpr std::array<bool, 256> kKeptAsIs = [] {
    std::array<bool, 256> kept{};
    for (int c = 0; c < 256; ++c) {
        kept[c] = DigitValue(static_cast<char>(c)).has_value() || c == '-' || c == '_' || c == '.' || c == '~';
    }
    return kept;
}();

}  // namespace

std::string FormUrlEncode(std::string_view text, std::string_view prefix)
{
    std::string encoded(prefix.size() + kFormUrlMaxGrowth * text.size(), '\0');
    std::copy(prefix.begin(), prefix.end(), encoded.begin());
    encoded.resize(FormUrlEncodeTo(&encoded[prefix.size()], text) - encoded.data());
    return encoded;
}

char* FormUrlEncodeTo(char* pOut, std::string_view text)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (kKeptAsIs[byte]) {
            *pOut++ = c;
        } else if (byte == ' ') {
            *pOut++ = '+';
        } else {
            *pOut++ = '%';
            *pOut++ = kHex[byte >> 4];
            *pOut++ = kHex[byte & 0xF];
        }
    }
    return pOut;
}

std::string FormUrlDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded +=
                static_cast<char>(DigitValue(text[i + 1]).value_or(0) * 16 + DigitValue(text[i + 2]).value_or(0));
            i += 2;
        } else {
            decoded += text[i] == '+' ? ' ' : text[i];
        }
    }
    return decoded;
}

}  // namespace NETQuarn
