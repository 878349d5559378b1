/*
 * Checks the zlib wrapper: comparing versions, falling back while the library can't be loaded, and
 * unpacking gzip bodies up to a size limit. The Zlib tests get the wrapper from the running core,
 * and a failure shows in the result and the core's last error.
 */
#include "src/Depend/Zlib/ZlibAPI.h"

#include <gmock/gmock.h>

#include "tests/core/CoreFixture.h"
#include "tests/core/LogFixture.h"
#include "tests/support/Bytes.h"

namespace {

using namespace Ostrel;
using namespace Testing;

using Zlib = CoreFixture;

TEST(ZlibVersion, ComparesNumbersAndNotText)
{
    // Parts compare as numbers, so 1.10.0 is above 1.2.13 because 10 > 2, and 1.2.9 below it
    // because 9 < 13. Text after the numbers is ignored.
    for (const char* pVersion : {"1.2.13", "1.2.13.1", "1.2.13-custom", "1.3", "1.10.0", "2"}) {
        EXPECT_TRUE(CZlibAPI::IsVersionAtLeast(pVersion, "1.2.13")) << pVersion;
    }
    for (const char* pVersion : {"1.2.12", "1.2.9", "1.2", "0.9.99", "", "text"}) {
        EXPECT_FALSE(CZlibAPI::IsVersionAtLeast(pVersion, "1.2.13")) << pVersion;
    }
}

TEST_F(Zlib, AMissingLibraryGivesFallbacksUntilItIsFound)
{
    const auto* pText = reinterpret_cast<const Bytef*>("123456789");
    CoreBase_SetDllPath(BASE_DLL_ZLIB, "no-such-library");
    CZlibAPI* pZlib = Core().GetZlibAPI();
    ASSERT_NE(pZlib, nullptr);
    EXPECT_EQ(LastError(), kErrLoadZlib);
    EXPECT_FALSE(pZlib->CompareVersion());
    // The last argument is what comes back when there is no library to compute the sum.
    EXPECT_EQ(pZlib->Crc32(0, pText, 9, 77), 77u);

    CoreBase_SetDllPath(BASE_DLL_ZLIB, ZlibLibrary().c_str());
    // Asking again after the path has changed retries the load in the same object, so pointers
    // held from before stay valid.
    EXPECT_EQ(Core().GetZlibAPI(), pZlib);
    EXPECT_TRUE(pZlib->CompareVersion());
    // The standard check value of CRC-32 for the text "123456789".
    EXPECT_EQ(pZlib->Crc32(0, pText, 9, 77), 0xCBF43926u);
}

TEST_F(Zlib, GunzipUnpacksWholeBodiesWithinTheLimitOnly)
{
    // Python's gzip.compress(b"quarn " * 5000, mtime=0).
    const std::string packed = FromHex(
        "1f8b0800000000000203edc4310900000800b02a56b380a0607f43f86ec77a732adab66ddbb66ddbb66ddbb66ddbb66ddbb6"
        "6ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb66ddbb6df1fdf8fbf5c30750000");
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        expected += "quarn ";
    }
    const CZlibAPI& zlib = *Core().GetZlibAPI();
    std::string plain;
    EXPECT_TRUE(zlib.Gunzip(packed, expected.size(), plain));
    EXPECT_EQ(plain, expected);
    // Two gzip members back to back unpack into one text, which replaces the earlier content of
    // plain.
    EXPECT_TRUE(zlib.Gunzip(packed + packed, 2 * expected.size(), plain));
    EXPECT_EQ(plain, expected + expected);

    std::string wrongSum = packed;
    // A gzip stream ends with four bytes of checksum and four of length, so this changes the first
    // checksum byte.
    wrongSum[packed.size() - 8] ^= 1;
    const struct {
        const char* name;
        std::string packed;
        size_t limit;
        DWORD error;
    } cases[] = {
        {"too large", packed, expected.size() - 1, kErrBufferTooSmall},
        {"cut short", packed.substr(0, packed.size() - 1), expected.size(), kErrBadData},
        {"wrong checksum", wrongSum, expected.size(), kErrBadData},
        {"not gzip", "plain text", expected.size(), kErrBadData},
        {"empty", "", expected.size(), kErrBadData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(zlib.Gunzip(c.packed, c.limit, plain));
        EXPECT_EQ(LastError(), c.error);
        // plain still held 60000 characters before the first case, so even a failed call must
        // bring it within the limit.
        EXPECT_LE(plain.size(), c.limit);
    }
}

}  // namespace
