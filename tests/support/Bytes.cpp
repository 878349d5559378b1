/*
 * Converts between byte strings, hex text and integers of a chosen width, and makes repeatable
 * test data. The functions share no state, and big-endian output is the little-endian one
 * reversed.
 */
#include "tests/support/Bytes.h"

#include <random>

namespace Testing {

std::string ToHex(std::string_view bytes)
{
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += {kDigits[byte >> 4], kDigits[byte & 15]};
    }
    return hex;
}

std::string FromHex(std::string_view hex)
{
    std::string bytes;
    // Skips spaces between pairs, so "0a ff" gives two bytes. At the end i is npos, which fails
    // the comparison with the size.
    for (size_t i = hex.find_first_not_of(' '); i < hex.size(); i = hex.find_first_not_of(' ', i + 2)) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

std::string LittleEndian(uint64_t value, size_t width)
{
    std::string bytes;
    // Width 2 turns 0x1234 into 34 12. Higher bytes that don't fit are dropped.
    for (; bytes.size() < width; value >>= 8) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

std::string BigEndian(uint64_t value, size_t width)
{
    const std::string bytes = LittleEndian(value, width);
    return {bytes.rbegin(), bytes.rend()};
}

uint64_t ReadBigEndian(std::string_view bytes, size_t offset, size_t width)
{
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) {
        // at() throws when the range runs past the end.
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

std::string RandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

}  // namespace Testing
