#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "src/Base/SSGlobalCtrl/Generators.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "ssl/SSLTransInterface.h"
#include "tests/storage/Device.h"

using namespace Ostrel;
using namespace Testing;

namespace {

// The token as four random digits, the tick and the counter alone would make it.
std::string FromClockAndCounter(int iDigits, DWORD dwTick, DWORD dwSequence)
{
    const std::string seed = Format("%04d%d%d", iDigits, dwTick % 1000000000, dwSequence);
    char szHash[65];
    EXPECT_TRUE(CoreBase_StrSHA256(seed.data(), static_cast<DWORD>(seed.size()), szHash));
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    BYTE digest[16];
    EXPECT_TRUE(session->SSLTrans_MD5(reinterpret_cast<const BYTE*>(szHash), 64, digest));
    char szToken[33];
    CoreBase_BinToHexStr(digest, sizeof digest, TRUE, szToken);
    return szToken;
}

TEST(Tokens, CannotBeWorkedOutFromTheClockAndTheCounter)
{
    RunningService service;
    const DWORD dwFirstTick = ZRT_GetTimeTick();
    const DWORD dwSequence = NETQuarn::GetSSGlobalCtrl()->GetSequence() + 1;
    const auto generated = NETQuarn::GenerateToken();
    const DWORD dwLastTick = ZRT_GetTimeTick();
    ASSERT_TRUE(generated);
    const std::string token(NETQuarn::View(*generated));
    ASSERT_EQ(std::strlen(generated->data()), NETQuarn::kTokenLen);
    EXPECT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    for (DWORD dwTick = dwFirstTick; dwTick != dwLastTick + 1; ++dwTick) {
        for (int iDigits = 0; iDigits < 10000; ++iDigits) {
            ASSERT_NE(FromClockAndCounter(iDigits, dwTick, dwSequence), token) << iDigits << " " << dwTick;
        }
    }
}

// A thread keeps a block of numbers across Fini and Init, so a new run must not hand them out again.
TEST(Tokens, TakeNumbersThatNoEarlierRunOfTheServiceGave)
{
    DWORD dwEarlier = 0;
    {
        const RunningService service;
        dwEarlier = NETQuarn::GetSSGlobalCtrl()->ReserveSequences(64);
    }
    const RunningService service;
    EXPECT_GT(NETQuarn::GetSSGlobalCtrl()->GetSequence(), dwEarlier + 63);
}

TEST(Tokens, FromManyThreadsAreAllDistinctAndOfTheirForm)
{
    RunningService service;
    constexpr int kThreads = 8;
    constexpr int kTokens = 200;
    std::mutex lock;
    std::set<std::string> tokens;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kTokens; ++i) {
                const auto token = NETQuarn::GenerateToken();
                const std::lock_guard guard(lock);
                tokens.insert(token ? std::string(NETQuarn::View(*token)) : "none");
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(tokens.size(), size_t{kThreads * kTokens});
    for (const std::string& token : tokens) {
        ASSERT_EQ(token.size(), NETQuarn::kTokenLen);
        ASSERT_EQ(token.find_first_not_of("0123456789ABCDEF"), std::string::npos) << token;
    }
}

}  // namespace
