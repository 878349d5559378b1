#include "src/Base/Utils/Text.h"

#include <cstdarg>
#include <cstdio>

namespace Ostrel {

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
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
