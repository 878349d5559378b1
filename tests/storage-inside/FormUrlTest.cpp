#include <gtest/gtest.h>

#include <string>

#include "src/Module/Business/FormUrl.h"

using namespace NETQuarn;

namespace {

TEST(FormUrl, EscapesAllButLettersDigitsAndFourMarksAndDecodesBack)
{
    struct Case {
        std::string text;
        std::string prefix;
        std::string encoded;
    };
    const Case cases[] = {
        {"", "", ""},
        {"aZ9-_.~", "", "aZ9-_.~"},
        {" ", "", "+"},
        {"a b", "", "a+b"},
        {"a/b c%", "/", "/a%2Fb+c%25"},
        {"\xC3\xA4x", "", "%C3%A4x"},
        {"++", "", "%2B%2B"},
        {std::string("a\0b", 3), "", "a%00b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormUrlEncode(c.text, c.prefix), c.encoded) << c.text;
        EXPECT_EQ(FormUrlDecode(FormUrlEncode(c.text)), c.text) << c.text;
    }
}

}  // namespace
