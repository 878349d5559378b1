#include "src/Base/Utils/Text.h"

#include <array>
#include <cstdarg>
#include <cstdio>

namespace Ostrel {

namespace {

// Every byte as itself, but the upper-case ASCII letters as their lower-case ones.
constexpr std::array<unsigned char, 256> kFolded = [] {
    std::array<unsigned char, 256> folded{};
    for (int c = 0; c < 256; ++c) {
        folded[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return folded;
}();

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (kFolded[static_cast<unsigned char>(a[i])] != kFolded[static_cast<unsigned char>(b[i])]) {
            return false;
        }
    }
    return true;
}

std::string Format(const char* pFormat, ...)
{
    char szShort[256];
    va_list args;
    va_start(args, pFormat);
    const size_t length = static_cast<size_t>(std::max(std::vsnprintf(szShort, sizeof szShort, pFormat, args), 0));
    va_end(args);
    if (length < sizeof szShort) {
        return {szShort, length};
    }

    std::string text(length, '\0');
    va_start(args, pFormat);
    std::vsnprintf(text.data(), length + 1, pFormat, args);
    va_end(args);
    return text;
}

}  // namespace Ostrel
