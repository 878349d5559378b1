#include "http/Http2/Huffman.h"

#include <array>
#include <cstdint>

namespace Pellam {
namespace {

constexpr uint16_t kEndOfString = 256;
constexpr unsigned kMaxCodeBits = 30;

// The code is canonical: codes count up by length, then by symbol. So the length of each symbol's code defines it.
// clang-format off
constexpr uint8_t kCodeBits[kEndOfString + 1] = {
    13, 23, 28, 28, 28, 28, 28, 28, 28, 24, 30, 28, 28, 30, 28, 28,
    28, 28, 28, 28, 28, 28, 30, 28, 28, 28, 28, 28, 28, 28, 28, 28,
     6, 10, 10, 12, 13,  6,  8, 11, 10, 10,  8, 11,  8,  6,  6,  6,
     5,  5,  5,  6,  6,  6,  6,  6,  6,  6,  7,  8, 15,  6, 12, 10,
    13,  6,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,  7,
     7,  7,  7,  7,  7,  7,  7,  7,  8,  7,  8, 13, 19, 13, 14,  6,
    15,  5,  6,  5,  6,  5,  6,  6,  6,  5,  7,  7,  6,  6,  6,  5,
     6,  7,  6,  5,  5,  6,  7,  7,  7,  7,  7, 15, 11, 14, 13, 28,
    20, 22, 20, 20, 22, 22, 22, 23, 22, 23, 23, 23, 23, 23, 24, 23,
    24, 24, 22, 23, 24, 23, 23, 23, 23, 21, 22, 23, 22, 23, 23, 24,
    22, 21, 20, 22, 22, 23, 23, 21, 23, 22, 22, 24, 21, 22, 23, 23,
    21, 21, 22, 21, 23, 22, 23, 23, 20, 22, 22, 22, 23, 22, 22, 23,
    26, 26, 20, 19, 22, 23, 22, 25, 26, 26, 26, 27, 27, 26, 24, 25,
    19, 21, 26, 27, 27, 26, 27, 24, 21, 21, 26, 26, 28, 27, 27, 27,
    20, 24, 20, 21, 22, 21, 21, 23, 22, 22, 25, 25, 24, 24, 26, 23,
    26, 27, 26, 26, 27, 27, 27, 27, 27, 28, 27, 27, 27, 27, 27, 26,
    30,
};
// clang-format on

struct CodeBook {
    std::array<uint16_t, kMaxCodeBits + 1> countOfLength = {};
    std::array<uint16_t, kEndOfString + 1> symbols = {};  // in the order of their codes
};

constexpr CodeBook MakeCodeBook()
{
    CodeBook book;
    size_t next = 0;
    for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
        for (uint16_t symbol = 0; symbol <= kEndOfString; ++symbol) {
            if (kCodeBits[symbol] == bits) {
                book.symbols[next++] = symbol;
                ++book.countOfLength[bits];
            }
        }
    }
    return book;
}

constexpr CodeBook kCodeBook = MakeCodeBook();

// Every run of 30 bits begins with a code, so `bits` never passes that.
struct PartialCode {
    unsigned bits = 0;
    uint32_t rank = 0;     // of the bits so far among the runs of their length that no shorter code begins
    uint32_t shorter = 0;  // how many codes are shorter
    bool bAllOnes = true;
};

}  // namespace

std::optional<std::string> DecodeHuffman(std::string_view coded)
{
    PartialCode code;
    std::string text;
    for (const char c : coded) {
        for (int shift = 7; shift >= 0; --shift) {
            const unsigned bit = static_cast<uint8_t>(c) >> shift & 1;
            code.rank = code.rank << 1 | bit;
            code.bAllOnes = code.bAllOnes && bit;
            const uint32_t count = kCodeBook.countOfLength[++code.bits];
            if (code.rank >= count) {
                code.rank -= count;
                code.shorter += count;
                continue;
            }
            const uint16_t symbol = kCodeBook.symbols[code.shorter + code.rank];
            if (symbol == kEndOfString) {
                return std::nullopt;
            }
            text += static_cast<char>(symbol);
            code = {};
        }
    }
    return code.bits < 8 && code.bAllOnes ? std::optional(text) : std::nullopt;
}

}  // namespace Pellam
