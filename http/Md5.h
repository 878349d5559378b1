#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pellam {

// MD5 of RFC 1321. Digest authentication on a plain connection has it without loading the crypto library.
class CMd5 {
public:
    using Digest = std::array<uint8_t, 16>;

    void MD5Update(std::string_view bytes);

    // Uses the object up.
    Digest MD5Final();

private:
    static constexpr size_t kBlockSize = 64;

    void MD5Transform(std::string_view block);

    std::array<uint32_t, 4> m_state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    std::array<char, kBlockSize> m_block = {};
    uint64_t m_length = 0;
};

// 32 lower-case hex characters.
std::string GetMD5String(std::string_view bytes);

}  // namespace Pellam
