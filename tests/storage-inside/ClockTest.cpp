#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "src/Module/ProtocolProc/Signing.h"
#include "src/Module/SSListen/TokenList.h"
#include "tests/storage/Device.h"

using namespace Testing;

namespace {

constexpr int64_t kMicroseconds = 1000000;
constexpr int64_t kSaturday = 1796461387;  // 5 December 2026, 09:03:07 UTC

// Runs the step within that second of the calendar clock, trying again if the machine stalled past its end.
template <typename Step>
auto At(int64_t second, Step step)
{
    for (;;) {
        ZRT_AdvanceTimeNow(second * kMicroseconds - ZRT_TimeNow());
        auto result = step();
        if (ZRT_TimeNow() / kMicroseconds == second) {
            return result;
        }
    }
}

TEST(Tokens, LastFor1800SecondsAndNotIntoThePast)
{
    NETQuarn::CTokenList tokens;
    const auto add = [&](int64_t age, const char* token) {
        At(kSaturday + age, [&] { return tokens.Add(token), true; });
    };
    const auto valid = [&](int64_t age, const char* token) {
        return At(kSaturday + age, [&] { return tokens.Contains(token); });
    };
    add(0, "first");
    add(0, "again");
    add(100, "again");
    add(200, "ahead");

    EXPECT_FALSE(valid(150, "ahead"));
    EXPECT_FALSE(valid(200, "ahead")) << "it was dropped";
    EXPECT_TRUE(valid(1800, "first"));
    EXPECT_FALSE(valid(1801, "first"));
    EXPECT_TRUE(valid(1801, "again"));
    EXPECT_FALSE(valid(1901, "again"));
}

using Expiry = StorageFixture;

TEST_F(Expiry, RefusesTheTokensOfEveryDialect)
{
    ASSERT_TRUE(host.Start());
    const std::string uri = device.StoreKms("kept");
    const std::string kms = device.KmsToken(), cloud = device.CloudToken(), central = device.CentralToken();
    ZRT_AdvanceTimeNow(1700 * kMicroseconds);
    EXPECT_EQ(device.Send(Get(uri + "&token=" + kms)), (Reply{200, "kept"}));

    ZRT_AdvanceTimeNow(101 * kMicroseconds);
    EXPECT_EQ(device.Send({"DELETE", uri + "&token=" + kms}).status, 500);
    EXPECT_EQ(device.Send(KmsUpload(kms, {{"f", "data"}}))["ret"], "1");
    EXPECT_EQ(device.Send(kCloud(CloudWrite(CloudParts(cloud, "a.jpg", "data"))))["ErrorCode"], "-58005");
    EXPECT_EQ(device.Send(kCentral(CentralWrite(CentralParts(central, "data"))))["errorMsg"], "invalidToken");
    EXPECT_EQ(host.Objects().size(), 1u);
}

TEST(GmtDate, HasNoLeadingZeros)
{
    EXPECT_EQ(At(kSaturday, NETQuarn::FormatGmtDate), "Sat, 5 Dec 2026 9:3:7 GMT");
}

}  // namespace
