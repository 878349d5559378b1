#include "http/Md5.h"

#include <algorithm>

#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Text.h"

using namespace Ostrel;

namespace Pellam {
namespace {

// The integer part of 2^32 * |sin(i + 1)|.
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr unsigned kRotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t RotateLeft(uint32_t value, unsigned bits)
{
    return value << bits | value >> (32 - bits);
}

}  // namespace

void CMd5::MD5Update(std::string_view bytes)
{
    while (!bytes.empty()) {
        const size_t held = m_length % kBlockSize;
        const size_t taken = bytes.copy(m_block.data() + held, kBlockSize - held);
        bytes.remove_prefix(taken);
        m_length += taken;
        if (held + taken == kBlockSize) {
            MD5Transform({m_block.data(), kBlockSize});
        }
    }
}

CMd5::Digest CMd5::MD5Final()
{
    constexpr size_t kMarkAndLength = 1 + sizeof(uint64_t);
    const uint64_t bits = m_length * 8;
    CByteWriter padding;
    padding.U8(0x80).Zeros((kBlockSize - (m_length + kMarkAndLength) % kBlockSize) % kBlockSize);
    padding.U32LE(static_cast<uint32_t>(bits)).U32LE(static_cast<uint32_t>(bits >> 32));
    MD5Update(padding.View());

    Digest digest;
    for (size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<uint8_t>(m_state[i / 4] >> (8 * (i % 4)));
    }
    return digest;
}

void CMd5::MD5Transform(std::string_view block)
{
    CByteReader in(block);
    uint32_t words[16];
    std::generate(std::begin(words), std::end(words), [&in] { return in.U32LE(); });

    auto [a, b, c, d] = m_state;
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned round = i / 16;
        const uint32_t mixed[] = {(b & c) | (~b & d), (d & b) | (~d & c), b ^ c ^ d, c ^ (b | ~d)};
        const unsigned word[] = {i, 5 * i + 1, 3 * i + 5, 7 * i};
        const uint32_t sum = a + mixed[round] + kSines[i] + words[word[round] % 16];
        a = d;
        d = c;
        c = b;
        b += RotateLeft(sum, kRotations[round][i % 4]);
    }
    m_state = {m_state[0] + a, m_state[1] + b, m_state[2] + c, m_state[3] + d};
}

std::string GetMD5String(std::string_view bytes)
{
    CMd5 md5;
    md5.MD5Update(bytes);
    std::string hex;
    for (const uint8_t byte : md5.MD5Final()) {
        hex += Format("%02x", byte);
    }
    return hex;
}

}  // namespace Pellam
