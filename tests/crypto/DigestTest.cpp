/*
 * Checks digests, keyed digests, key derivation, random bytes, octet strings and Base64 against
 * fixed results. The vectors sit in one table, where each entry pairs a function that fills a
 * buffer with the expected hex, so one loop can run calls with quite different signatures. The
 * other tests deal with lengths: exact room must do, and one byte less must fail.
 */
#include <functional>

#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "tests/crypto/CryptoFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Digests = OneShotFixture;

constexpr char kSha256OfAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// 56 bytes. The end mark and the 8-byte length bring this to 65, one more than a block holds, so
// the padding spills into a second block.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr char kSm3OfAbc[] = "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0";

// FIPS 180, RFC 1321, GB/T 32905, RFC 2202, RFC 4231 and RFC 7914. The HMAC and PBKDF2 over SM3 are Python's.
TEST_F(Digests, MatchThePublishedVectors)
{
    const std::string abc = "abc";
    // Sixteen times four bytes fill one 64-byte block exactly, which leaves the padding to a block
    // of its own.
    std::string abcd16;
    for (int i = 0; i < 16; ++i) {
        abcd16 += "abcd";
    }
    const std::string question = "what do ya want for nothing?";
    const std::string salt = "salt";
    DWORD length = 0;
    // Builds the function for a table entry. The type and expected length are copied into the
    // inner lambda, because it runs long after this call has returned. The question and the length
    // variable belong to the test and can be held by reference.
    const auto hmac = [&](DWORD type, DWORD expectedLength) {
        return [&, type, expectedLength](BYTE* out) {
            // Success means that the returned pointer is the output buffer itself. The length is
            // compared afterwards, when the call has set it.
            return crypto->SSLTrans_HMAC_SHA(type, "Jefe", 4, In(question), question.size(), out, &length) == out &&
                   length == expectedLength;
        };
    };
    const struct {
        const char* name;
        std::function<bool(BYTE*)> compute;
        std::string expected;
    } cases[] = {
        {"MD5", [&](BYTE* out) { return crypto->SSLTrans_MD5(In(abc), 3, out) == out; },
         "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5 of nothing", [&](BYTE* out) { return crypto->SSLTrans_MD5(nullptr, 0, out) == out; },
         "d41d8cd98f00b204e9800998ecf8427e"},
        {"SHA-256", [&](BYTE* out) { return crypto->SSLTrans_SHA256(In(abc), 3, out) == out; }, kSha256OfAbc},
        {"SHA-256 of two blocks",
         [&](BYTE* out) { return crypto->SSLTrans_SHA256(In(kTwoBlocks), kTwoBlocks.size(), out) == out; },
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA-256 in steps",
         [&](BYTE* out) {
             // Feeding "a" and then "bc" must give the digest of "abc", whatever the split. The
             // context starts uninitialised, so Init has to come first, and the chain stops at the
             // first step that fails.
             SHA256_CTX context;
             return crypto->SSLTrans_SHA256Init(&context) && crypto->SSLTrans_SHA256Update(&context, "a", 1) &&
                    crypto->SSLTrans_SHA256Update(&context, "bc", 2) && crypto->SSLTrans_SHA256Final(out, &context);
         },
         kSha256OfAbc},
        {"SHA-384", [&](BYTE* out) { return crypto->SSLTrans_SHA384(In(abc), 3, out) == out; },
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"SHA-512", [&](BYTE* out) { return crypto->SSLTrans_SHA512(In(abc), 3, out) == out; },
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"SM3", [&](BYTE* out) { return crypto->SSLTrans_SM3(In(abc), 3, out); }, kSm3OfAbc},
        {"SM3 of two blocks", [&](BYTE* out) { return crypto->SSLTrans_SM3(In(abcd16), 64, out); },
         "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
        {"HMAC-SHA1", hmac(kHmacSha1, 20), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"HMAC-SHA256", hmac(kHmacSha256, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"HMAC-SHA384", hmac(kHmacSha384, 48),
         "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
        {"HMAC-SM3",
         [&](BYTE* out) {
             return crypto->SSLTrans_HMAC_SM3("Jefe", 4, In(question), question.size(), out, &length) == out;
         },
         "2e87f1d16862e6d964b50a5200bf2b10b764faa9680a296a2405f24bec39f882"},
        {"PBKDF2-SHA256",
         [&](BYTE* out) {
             // One iteration and 64 bytes of output, which PBKDF2 puts together from two SHA-256
             // results of 32 bytes. The SM3 case asks for 40, so its second result is cut to 8
             // bytes.
             return crypto->SSLTrans_PKCS5_PBKDF2_HMAC_SHA256("passwd", 6, In(salt), 4, 1, 64, out) == 1;
         },
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"PBKDF2-SM3",
         [&](BYTE* out) { return crypto->SSLTrans_PKCS5_PBKDF2_HMAC_SM3("passwd", 6, In(salt), 4, 10, 40, out) == 1; },
         "ac44c0cc32a8cb0cffb6cc0074e6101726702b14195990ed2d6ca7520e758164ad833cc8adb57a0e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two hex digits stand for one byte, so 64 digits give a buffer of 32. There is no spare
        // room: each operation must write exactly its digest size.
        std::string digest(c.expected.size() / 2, '\0');
        EXPECT_TRUE(c.compute(Out(digest)));
        EXPECT_EQ(ToHex(digest), c.expected);
    }

    BYTE out[kSha512Size];
    // An unknown type yields null instead of the buffer pointer.
    EXPECT_EQ(crypto->SSLTrans_HMAC_SHA(3, "Jefe", 4, In(abc), 3, out, &length), nullptr);
}

TEST_F(Digests, ComeAsTextThroughTheFacade)
{
    char text[kHexDigestSize];
    // This function returns the text it wrote, while the SM3 one returns a success flag, so its
    // text is compared separately.
    EXPECT_STREQ(CoreBase_StrSHA256("abc", 3, text), kSha256OfAbc);
    ASSERT_TRUE(CoreBase_SM3("abc", 3, text));
    EXPECT_STREQ(text, kSm3OfAbc);
}

TEST_F(Digests, RandomBytesDiffer)
{
    std::string first(16, '\0');
    // Both buffers start out equal, so calls that report success without writing would fail the
    // last check. Two random values of 16 bytes agree by chance once in 2^128.
    std::string second = first;
    EXPECT_TRUE(crypto->SSLTrans_RAND_Bytes(Out(first), 16));
    EXPECT_TRUE(crypto->SSLTrans_RAND_Bytes(Out(second), 16));
    EXPECT_NE(first, second);
}

TEST_F(Digests, OctetStringsRespectBothLengths)
{
    const std::string content = RandomBytes(200);
    // 200 bytes of content and a header of three: the tag 04, then 81 to say that one length byte
    // follows, then c8, which is 200.
    std::string der(203, '\0');
    EXPECT_EQ(crypto->SSLTrans_ASN1EncodeOctetString(In(content), 200, Out(der), 202), -1);
    ASSERT_EQ(crypto->SSLTrans_ASN1EncodeOctetString(In(content), 200, Out(der), 203), 203);
    EXPECT_EQ(der, FromHex("04 81 c8") + content);

    std::string decoded(200, '\0');
    EXPECT_EQ(crypto->SSLTrans_ASN1DecodeOctetString(In(der), 203, Out(decoded), 199), -1);
    // The header promises 200 bytes but only 199 follow it.
    EXPECT_EQ(crypto->SSLTrans_ASN1DecodeOctetString(In(der), 202, Out(decoded), 200), -1);
    // A well-formed but empty octet string is refused too, so a result of 0 is not to be expected.
    EXPECT_EQ(crypto->SSLTrans_ASN1DecodeOctetString(In(FromHex("04 00")), 2, Out(decoded), 200), -1);
    EXPECT_EQ(crypto->SSLTrans_ASN1DecodeOctetString(In(der), 203, Out(decoded), 200), 200);
    EXPECT_EQ(decoded, content);
}

TEST(Base64, BreaksLinesAfterEightyCharactersAndNeedsExactRoom)
{
    // 60 input bytes make 80 characters, which is one full line.
    const std::string line = std::string(80, 'A') + "\r\n";
    // The break belongs to a complete group of 60 bytes. 59 bytes also give 80 characters, the
    // last one padding, but no break follows. 121 bytes give two lines of 82 and the four
    // characters of the last byte, 168 in all.
    const std::pair<std::string, std::string> cases[] = {
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff\xfe", "+//+"},
        {std::string(59, '\0'), std::string(79, 'A') + "="},
        {std::string(60, '\0'), line},
        {std::string(121, '\0'), line + line + "AA=="},
    };
    for (const auto& [input, expected] : cases) {
        // The extra character must survive, which shows that no terminator is written after the
        // text.
        std::string text(expected.size() + 1, '?');
        EXPECT_EQ(CoreBase_Base64_Encode(In(input), Len(input), text.data(), Len(expected) - 1), -1);
        EXPECT_EQ(CoreBase_Base64_Encode(In(input), Len(input), text.data(), Len(expected)), Len(expected));
        EXPECT_EQ(text, expected + "?");
    }
    char text[4];
    // Empty input counts as a failure, even with room to spare.
    EXPECT_EQ(CoreBase_Base64_Encode(In(line), 0, text, sizeof(text)), -1);
}

}  // namespace
