#include <gtest/gtest.h>

#include "runtime/Clock.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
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
    NETQuarn::CTokenList tokens(NETQuarn::CSSGlobalCtrl::kDefaultTokenBound);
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

TEST(Tokens, AreRefusedAtTheBoundUntilSomeExpire)
{
    NETQuarn::CTokenList tokens(2);
    const auto add = [&](int64_t age, const char* token) {
        return At(kSaturday + age, [&] { return tokens.Add(token); });
    };
    const auto valid = [&](int64_t age, const char* token) {
        return At(kSaturday + age, [&] { return tokens.Contains(token); });
    };
    EXPECT_TRUE(add(0, "first"));
    EXPECT_TRUE(add(900, "second"));
    EXPECT_FALSE(add(900, "third"));
    EXPECT_FALSE(valid(900, "third"));
    EXPECT_TRUE(add(1000, "first")) << "issued again in its own place";
    EXPECT_TRUE(valid(1000, "second")) << "a refusal evicts nothing";

    EXPECT_TRUE(add(2701, "third")) << "the second has expired";
    EXPECT_TRUE(valid(2701, "first"));
    EXPECT_FALSE(add(2701, "fourth"));
    EXPECT_TRUE(valid(2701, "third"));
}

using TokenBound = StorageFixture;

TEST_F(TokenBound, RefusesEveryDialectsNewTokenAndKeepsTheIssuedOnes)
{
    NETQuarn::GetSSGlobalCtrl()->SetTokenBound(3);
    ASSERT_TRUE(host.Start());
    const std::string kms = device.KmsToken(), cloud = device.CloudToken(), central = device.CentralToken();
    EXPECT_EQ(device.Send(KmsLogin()), (Reply{200, R"({"ret":1,"msg":"Token"})"}));
    const Reply cloudNode = device.Send(kCloud(Get("/QelCStor/BestNode?PoolID=1")));
    EXPECT_EQ(cloudNode.status, 500);
    EXPECT_EQ(cloudNode["ErrorCode"], "-50004");
    const Reply centralNode = device.Send(kCentral(Get("/TAVIX/Storage/bestNode?poolID=1")));
    EXPECT_EQ(centralNode.status, 500);
    EXPECT_EQ(centralNode["errorMsg"], "internalError");

    EXPECT_EQ(device.Send(KmsUpload(kms, {{"f", "data", "a.jpg"}}))["ret"], "0");
    EXPECT_NE(device.Send(kCloud(CloudWrite(CloudParts(cloud, "a.jpg", "data"))))["PictureUrl"], "");
    EXPECT_NE(device.Send(kCentral(CentralWrite(CentralParts(central, "data"))))["url"], "");
    EXPECT_EQ(host.Objects().size(), 3u);

    ZRT_AdvanceTimeNow(1801 * kMicroseconds);
    EXPECT_EQ(device.KmsToken().size(), 32u) << "expired tokens leave room";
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
