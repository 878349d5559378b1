#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The texts that name objects and admit devices. Any thread may make them while the storage service runs.
namespace NETQuarn {

constexpr size_t kTokenLen = 32;
constexpr size_t kStorageIdLen = 16;

// Upper-case hex digits. Nothing, with the reason in the last error, when OpenSSL cannot be had.
std::optional<std::string> GenerateToken();

// Decimal digits.
std::string GenerateStorageId();

}  // namespace NETQuarn
