#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/Attributes.h"

namespace Ostrel {

// The text in a fixed-size field, which need not be terminated.
inline std::string_view FieldText(const char* pField, size_t size)
{
    return {pField, static_cast<size_t>(std::find(pField, pField + size, '\0') - pField)};
}

template <size_t N>
std::string_view FieldText(const char (&field)[N])
{
    return FieldText(field, N);
}

// Copies as much of the text as fits beside a terminator. Returns whether that was all of it.
inline bool CopyText(char* pOut, size_t size, std::string_view text)
{
    if (size == 0) {
        return false;
    }
    const size_t copied = text.copy(pOut, size - 1);
    pOut[copied] = '\0';
    return copied == text.size();
}

template <size_t N>
bool CopyText(char (&field)[N], std::string_view text)
{
    return CopyText(field, N, text);
}

inline std::string_view AsBytes(const void* pData, size_t size)
{
    return {static_cast<const char*>(pData), size};
}

inline bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

inline bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Folds ASCII letters only, whatever the host's locale.
bool EqualsNoCase(std::string_view a, std::string_view b);

// printf into a string of the size that the result needs.
std::string Format(const char* pFormat, ...) ZRT_PRINTF_FORMAT(1, 2);

}  // namespace Ostrel
