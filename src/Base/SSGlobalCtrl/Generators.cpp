#include "src/Base/SSGlobalCtrl/Generators.h"

#include <charconv>
#include <iterator>
#include <string_view>

#include "runtime/Base.h"
#include "runtime/Clock.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "ssl/SSLTransInterface.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

// What the system's generator gives one token, in one draw: the four digits, and 128 bits without which the digits,
// tick and counter would leave a token that opens every object open to guessing.
struct TokenRandom {
    DWORD dwDigits;
    BYTE byNoise[16];
};

constexpr DWORD kDigitCount = 4;
constexpr DWORD kDigitsRange = 10000;
constexpr DWORD kTickRange = 1000000000;
constexpr size_t kSeedSize = kDigitCount + 9 + 11 + 2 * sizeof(TokenRandom::byNoise) + 1;

// "%04d%d%d" of the digits, tick and counter, then the noise in lower-case hex; without a format, as every upload
// makes a token.
std::string_view WriteSeed(char (&szSeed)[kSeedSize], const TokenRandom& random, DWORD dwTick, DWORD dwSequence)
{
    char* p = szSeed + kDigitCount;
    DWORD dwDigits = random.dwDigits % kDigitsRange;
    for (char* pDigit = p; pDigit != szSeed; dwDigits /= 10) {
        *--pDigit = static_cast<char>('0' + dwDigits % 10);
    }
    p = std::to_chars(p, std::end(szSeed), dwTick % kTickRange).ptr;
    p = std::to_chars(p, std::end(szSeed), static_cast<int>(dwSequence)).ptr;
    CoreBase_BinToHexStr(random.byNoise, sizeof(random.byNoise), FALSE, p);
    return {szSeed, static_cast<size_t>(p - szSeed) + 2 * sizeof(random.byNoise)};
}

// Every upload makes a token, on whichever worker serves it: each thread takes the controller's sequence numbers a
// block at a time, so that the workers do not all write one word. A block outlives Fini and Init, and so does the
// counter, so numbers stay unique; their order across threads does not enter a token.
constexpr DWORD kSequenceBlock = 64;

DWORD NextTokenSequence()
{
    struct Block {
        DWORD dwNext = 0;
        DWORD dwEnd = 0;
    };
    thread_local Block t_block;
    if (t_block.dwNext == t_block.dwEnd) {
        t_block.dwNext = GetSSGlobalCtrl()->ReserveSequences(kSequenceBlock);
        t_block.dwEnd = t_block.dwNext + kSequenceBlock;
    }
    return t_block.dwNext++;
}

}  // namespace

std::optional<TokenText> GenerateToken()
{
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    if (!session) {
        LogError("GenerateToken, CoreBase_CreateSSLTrans Failed, error[%d]", CoreBase_GetLastError());
        return std::nullopt;
    }

    TokenRandom random;
    if (ZRT_RandBytesBatched(&random, sizeof(random)) != 0) {
        Fail(kErrResource, "GenerateToken, ZRT_RandBytes Failed");
        return std::nullopt;
    }
    char szSeed[kSeedSize];
    const std::string_view seed = WriteSeed(szSeed, random, ZRT_GetTimeTick(), NextTokenSequence());
    char szHash[kHexDigestSize];
    if (!CoreBase_StrSHA256(seed.data(), static_cast<DWORD>(seed.size()), szHash)) {
        Fail(kErrResource, "GenerateToken, CoreBase_StrSHA256 Failed");
        return std::nullopt;
    }
    BYTE digest[kTokenLen / 2];
    if (!session->SSLTrans_MD5(reinterpret_cast<const BYTE*>(szHash), kHexDigestSize - 1, digest)) {
        Fail(kErrResource, "GenerateToken, SSLMD5 Failed");
        return std::nullopt;
    }
    TokenText token;
    CoreBase_BinToHexStr(digest, sizeof digest, TRUE, token.data());
    return token;
}

std::string GenerateStorageId()
{
    const long long seconds = ZRT_TimeNow() / ZRT_TimeFromSeconds(1) % 10000000000;
    return Format("%010lld%04d%02d", seconds, ZRT_Rand() % 10000, GetSSGlobalCtrl()->GetSequence() % 100);
}

}  // namespace NETQuarn
