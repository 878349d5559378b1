#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The texts that name objects and admit devices. Any thread may make them while the storage service runs.
namespace NETQuarn {

constexpr size_t kTokenLen = 32;
constexpr size_t kStorageIdLen = 16;

// A token's digits and their terminator, held in place, as every upload makes a token.
using TokenText = std::array<char, kTokenLen + 1>;

inline std::string_view View(const TokenText& token)
{
    return {token.data(), kTokenLen};
}

// Upper-case hex digits. Nothing, with the reason in the last error, when OpenSSL cannot be had.
std::optional<TokenText> GenerateToken();

// Decimal digits.
std::string GenerateStorageId();

}  // namespace NETQuarn
