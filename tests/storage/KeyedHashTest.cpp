#include "tests/storage/Client.h"

namespace Testing {
namespace {

using HashFunction = BOOL (*)(const char*, const char*, char*, DWORD);

// The whole buffer, which is one byte longer than the text.
std::string Hash(HashFunction function, const std::string& text, const std::string& key)
{
    std::string out(45, '#');
    EXPECT_EQ(ErrorOf(function(text.c_str(), key.c_str(), out.data(), 45)), 0u);
    return out;
}

TEST(KeyedHash, MatchesRfc4231)
{
    const RunningService service(NET_QUARN_SS_DB_NONE);
    const struct {
        std::string key, text, mac;
    } cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},  // not of the RFC
    };
    for (const auto& c : cases) {
        std::string expected = Base64(reinterpret_cast<const unsigned char*>(FromHex(c.mac).data()), 32) + "#";
        EXPECT_EQ(Hash(NET_QSS_HAMSHA256, c.text, c.key), expected);
        std::replace_if(
            expected.begin(), expected.end(), [](char x) { return std::strchr("+/=", x); }, 'A');
        EXPECT_EQ(Hash(NET_QSS_GENERATE_SECRETKEY, c.text, c.key), expected);
    }
}

TEST(KeyedHash, NeedsTheLibraryRunningItsArgumentsAndRoom)
{
    for (const HashFunction function : {NET_QSS_HAMSHA256, NET_QSS_GENERATE_SECRETKEY}) {
        std::string out(44, '#');
        EXPECT_EQ(ErrorOf(function("text", "key", out.data(), 44)), 3u);
        const RunningService service(NET_QUARN_SS_DB_NONE);
        EXPECT_EQ(ErrorOf(function(nullptr, "key", out.data(), 44)), 17u);
        EXPECT_EQ(ErrorOf(function("text", nullptr, out.data(), 44)), 17u);
        EXPECT_EQ(ErrorOf(function("text", "key", nullptr, 44)), 17u);
        EXPECT_EQ(ErrorOf(function("text", "key", out.data(), 43)), 43u);
        EXPECT_EQ(out, std::string(44, '#'));
        EXPECT_EQ(ErrorOf(function("text", "key", out.data(), 44)), 0u);
    }
}

}  // namespace
}  // namespace Testing
