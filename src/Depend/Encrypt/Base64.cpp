#include "src/Depend/Encrypt/Base64.h"

#include <algorithm>
#include <cstdint>

namespace Ostrel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBytesPerLine = 60;

}  // namespace

int Base64_Encode(const BYTE* pIn, int dwInLen, char* pOut, int iOutMax)
{
    if (!pIn || !pOut || dwInLen <= 0) {
        return -1;
    }
    const int64_t needed = (int64_t{dwInLen} + 2) / 3 * 4 + dwInLen / kBytesPerLine * 2;
    if (needed > iOutMax) {
        return -1;
    }

    for (int done = 0; done < dwInLen;) {
        const int count = std::min(3, dwInLen - done);
        DWORD group = 0;
        for (int i = 0; i < count; ++i) {
            group |= DWORD{pIn[done++]} << (16 - 8 * i);
        }
        for (int i = 0; i < 4; ++i) {
            *pOut++ = i <= count ? kAlphabet[group >> (18 - 6 * i) & 0x3F] : '=';
        }
        if (done % kBytesPerLine == 0) {
            *pOut++ = '\r';
            *pOut++ = '\n';
        }
    }
    return static_cast<int>(needed);
}

}  // namespace Ostrel
