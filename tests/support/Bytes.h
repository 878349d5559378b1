#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Bytes for scripted peers, made without the library's own writer.
namespace Testing {

std::string ToHex(std::string_view bytes);  // lower case
std::string FromHex(std::string_view hex);  // blanks are skipped

std::string BigEndian(uint64_t value, size_t width);
std::string LittleEndian(uint64_t value, size_t width);
uint64_t ReadBigEndian(std::string_view bytes, size_t offset, size_t width);

// The same seed gives the same bytes.
std::string RandomBytes(size_t count, uint32_t seed = 1);

}  // namespace Testing
