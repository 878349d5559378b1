/*
 * Pins down the edge cases of the runtime's string functions with literal inputs and exact
 * results. Where these functions differ from their standard namesakes, as in searching for the
 * terminator or in overflowing numbers, the expected values record the difference. Some buffers
 * carry no terminating null or a marker byte behind the bound, so that going too far can be
 * noticed.
 */
#include "runtime/Strings.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/Environment.h"

namespace {

TEST(Strings, WriteNumbersSignedInDecimalOnly)
{
    // The longest result is 32 binary digits, which with the terminating null take 33 bytes.
    char text[34];
    EXPECT_STREQ(ZRT_Itoa(text, INT32_MIN, 10), "-2147483648");
    // Outside base 10 the 32 bits are written as an unsigned number, so -1 gives eight times "f"
    // and no sign.
    EXPECT_STREQ(ZRT_Itoa(text, -1, 16), "ffffffff");
    EXPECT_EQ(ZRT_Itoa(text, -1, 2), std::string(32, '1'));
    EXPECT_STREQ(ZRT_Itoa(text, 35, 36), "z");
    EXPECT_EQ(ZRT_Itoa(text, 1, 1), nullptr);
    EXPECT_EQ(ZRT_Itoa(text, 1, 37), nullptr);
}

TEST(Strings, ReadDecimalNumbersUpToTheirLimits)
{
    // Blanks and one sign are skipped, then digits are read up to the first other character, so
    // "--1" yields 0. Out of range, the narrow result stops at its limit while the wide one
    // becomes -1, as for 9223372036854775808, one above INT64_MAX.
    const struct {
        const char* text;
        int32_t narrow;
        int64_t wide;
    } cases[] = {
        {" \t-42xyz", -42, -42},
        {"+12a", 12, 12},
        {"abc", 0, 0},
        {"--1", 0, 0},
        {"", 0, 0},
        {"2147483648", INT32_MAX, 2147483648},
        {"-2147483649", INT32_MIN, -2147483649},
        {"9223372036854775807", INT32_MAX, INT64_MAX},
        {"-9223372036854775808", INT32_MIN, INT64_MIN},
        {"9223372036854775808", INT32_MAX, -1},
        {"-99999999999999999999", INT32_MIN, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZRT_Atoi32(c.text), c.narrow) << c.text;
        EXPECT_EQ(ZRT_Atoi64(c.text), c.wide) << c.text;
    }
}

TEST(Strings, ReadOtherBasesUpToSixteen)
{
    // Sign and prefix are accepted, 1F is 31, and "g" ends the number.
    EXPECT_EQ(ZRT_Strtol("-0X1Fg", nullptr, 16), -31);
    EXPECT_EQ(ZRT_Strtol("ffffffff", nullptr, 16), INT32_MAX);
    // The digit 2 does not exist in base 2, so reading stops after "101", which is 5.
    EXPECT_EQ(ZRT_Strtol("1012", nullptr, 2), 5);
    EXPECT_EQ(ZRT_Strtol("11", nullptr, 17), 0);
}

TEST(Strings, CopyAndSearchWithinTheirBounds)
{
    std::string buffer(7, '#');
    // The copy is padded with nulls up to the count of 6; the marker in the seventh byte stays.
    ZRT_Strncpy(buffer.data(), "abc", 6);
    EXPECT_EQ(buffer, std::string("abc\0\0\0#", 7));
    // Two bytes are written and no terminator, so the "c" of the earlier copy shows through and
    // its padding ends the string.
    ZRT_Strncpy(buffer.data(), "uvwxyz", 2);
    EXPECT_STREQ(buffer.c_str(), "uvc");

    const std::vector<char> unterminated = {'a', 'a', 'b', 'c'};
    const char* text = unterminated.data();
    EXPECT_EQ(ZRT_Strnstr(text, "abc", 4), text + 1);
    // The match would need the fourth byte, which is outside the given length.
    EXPECT_EQ(ZRT_Strnstr(text, "abc", 3), nullptr);
    EXPECT_EQ(ZRT_Strnstr(text, "a", -1), nullptr);
    EXPECT_EQ(ZRT_Strnstr(text, "", 0), text);

    // The first "Keep-" fails at its sixth character, and the search must resume at the second
    // one.
    EXPECT_STREQ(ZRT_Strcasestr("Keep-kEEP-Alive", "keep-a"), "kEEP-Alive");
    EXPECT_EQ(ZRT_Strcasestr("keep", "keeps"), nullptr);
    EXPECT_STREQ(ZRT_Strcasestr("", ""), "");
    EXPECT_EQ(ZRT_Strchr("abc", '\0'), nullptr);
}

TEST(Strings, CompareToTheDifferenceOfUnsignedBytes)
{
    // As unsigned bytes this is 255 - 1 = 254; signed characters would give -2.
    EXPECT_EQ(ZRT_Strcmp("a\xFF", "a\x01"), 254);
    EXPECT_EQ(ZRT_Strcmp("a", "ab"), -'b');
    EXPECT_EQ(ZRT_Strncmp("abX", "abY", 2), 0);
    EXPECT_EQ(ZRT_Strcasecmp("HostC", "hOSTa"), 2);
    EXPECT_EQ(ZRT_Strncasecmp("a", "b", 0), 0);
    // A count of -1 stops after the first pair here: "x" and "y" go uncompared, while "a" against
    // "b" gives -1.
    EXPECT_EQ(ZRT_Strncasecmp("Ax", "ay", -1), 0);
    EXPECT_EQ(ZRT_Strncasecmp("a", "b", -1), -1);
}

TEST(Strings, ConvertFromTheSystemCodePage)
{
    EXPECT_EQ(ZRT_AnsiToUtf8(nullptr), "");
    EXPECT_EQ(ZRT_AnsiToUtf8(""), "");
    EXPECT_EQ(ZRT_AnsiToUtf8("plain"), "plain");
    // Wine runs with the Western code page.
    EXPECT_EQ(ZRT_AnsiToUtf8(Testing::OnWindows() ? "caf\xE9" : "caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
