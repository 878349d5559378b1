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
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(prefix.size() + text.size());
    encoded.append(prefix);
    const auto keptAsIs = [](char c) { return kKeptAsIs[static_cast<unsigned char>(c)]; };
    for (auto at = text.begin(); at != text.end();) {
        const auto kept = std::find_if_not(at, text.end(), keptAsIs);
        encoded.append(at, kept);
        if (kept == text.end()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(*kept);
        if (byte == ' ') {
            encoded += '+';
        } else {
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
        at = kept + 1;
    }
    return encoded;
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
