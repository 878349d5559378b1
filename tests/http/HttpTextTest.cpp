#include "http/HttpText.h"

#include <gtest/gtest.h>

#include <random>

#include "http/Md5.h"
#include "src/Base/Utils/Text.h"
#include "tests/core/CoreFixture.h"

using namespace Pellam;
using namespace std::string_literals;

namespace {

using HttpText = Testing::CoreFixture;

TEST_F(HttpText, FindsHeadersByTheirWholeNameWithinTheHead)
{
    const std::string message =
        "PUT /Host: HTTP/1.1\r\nX-Content-Length: 1\r\nContent-Length:  12 \r\nEmpty:\r\n\r\nTail: 1\r\n\r\n";
    char value[4];
    ASSERT_TRUE(GetHttpHeaderValue(message, "content-length", value, sizeof(value)));
    EXPECT_STREQ(value, "12 ");
    EXPECT_EQ(FindHttpHeader(message, "Empty"), "");

    EXPECT_FALSE(GetHttpHeaderValue(message, "Content-Length", value, 3));
    EXPECT_EQ(LastError(), 43u);
    for (const char* name : {"Host", "Content", "Tail", ""}) {
        EXPECT_FALSE(GetHttpHeaderValue(message, name, value, sizeof(value))) << name;
        EXPECT_EQ(LastError(), 17u);
    }
    EXPECT_FALSE(FindHttpHeader("GET / HTTP/1.1\r\nHost: a\r\n", "Host"));

    std::string_view lines = HeaderLines(message).value();
    EXPECT_EQ(TakeHttpHeader(lines, "Content-Length"), "12 ");
    EXPECT_EQ(TakeHttpHeader(lines, "empty"), "");
    EXPECT_EQ(lines, "");
    EXPECT_FALSE(TakeHttpHeader(lines, "Empty"));
}

TEST_F(HttpText, SearchesStopAtANulOnlyInText)
{
    const std::string bytes = "[12345]\0[x]"s;
    EXPECT_EQ(FindSubString(bytes, "x"), kNotFound);
    EXPECT_EQ(FindMemory(bytes, "x"), 9u);

    char piece[6];
    EXPECT_FALSE(GetMiddleString(bytes, "[", "]", piece, 5));
    ASSERT_TRUE(GetMiddleString(bytes, "[", "]", piece));
    EXPECT_STREQ(piece, "12345");
    ASSERT_TRUE(GetMiddleString(bytes, "3", "", piece));
    EXPECT_STREQ(piece, "45]");
}

TEST_F(HttpText, SearchesFindWhatAPlainSearchFinds)
{
    const struct {
        std::string bytes, needle;
    } cases[] = {
        {"", ""},
        {"abc", ""},
        {"", "a"},
        {"ab", "abc"},
        {"aab", "ab"},
        {"abababc", "ababc"},
        {"aaaaaaab", "aaab"},
        {std::string(5000, '-'), std::string(73, '-') + "\r\n"},
        {std::string(5000, '-') + "\r\n", std::string(73, '-') + "\r\n"},
        {std::string(300, 'a') + "b" + std::string(300, 'a'), std::string(299, 'a') + "b" + std::string(299, 'a')},
        {"x\0y\0\0z"s, "\0z"s},
        {"a\r", "\r\n"},
        {"\r\r\r\n", "\r\n"},
        {"\n\r", "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 20) + "|" + c.needle.substr(0, 20));
        EXPECT_EQ(FindMemory(c.bytes, c.needle), std::string_view(c.bytes).find(c.needle));
    }

    // Needles of every length up to a few hundred bytes that repeat their own beginnings, so that a partial match falls
    // back through a chain of shorter ones, in bytes made of such beginnings cut short.
    std::mt19937 random(7);
    const auto letters = [&random](size_t size) {
        std::string bytes(size, '-');
        for (char& c : bytes) {
            c = "--ab\r\n"[random() % 6];
        }
        return bytes;
    };
    const auto pick = [&random](size_t most) { return 1 + random() % most; };
    for (int round = 0; round < 5000; ++round) {
        std::string needle = letters(pick(3));
        for (const size_t size = pick(300); needle.size() < size;) {
            needle += random() % 2 ? letters(pick(3)) : needle.substr(0, pick(needle.size()));
        }
        std::string bytes = letters(random() % 3);
        while (bytes.size() < 3 * needle.size()) {
            bytes += needle.substr(0, random() % 8 == 0 ? needle.size() : pick(needle.size())) + letters(random() % 3);
        }
        ASSERT_EQ(FindMemory(bytes, needle), std::string_view(bytes).find(needle)) << bytes << "|" << needle;
    }
}

TEST_F(HttpText, TextSearchesEndAtTheFirstNulWhereverItLies)
{
    const std::string needle = "\r\n";
    for (const size_t matchAt : {0, 254, 255, 511, 4095, 20000}) {
        for (const size_t nulAt : {1, 255, 257, 512, 4096, 30000}) {
            std::string text(40000, 'x');
            text.replace(matchAt, needle.size(), needle);
            text[nulAt] = '\0';
            SCOPED_TRACE(std::to_string(matchAt) + " " + std::to_string(nulAt));
            EXPECT_EQ(FindSubString(text, needle), matchAt + needle.size() <= nulAt ? matchAt : kNotFound);
        }
    }
    EXPECT_EQ(FindSubString(std::string(10000, 'x') + "\r\n", needle), 10000u);
    EXPECT_EQ(FindSubString("ab", ""), 0u);
}

TEST_F(HttpText, ReadsPartParametersByTheirWholeNamesInAnyOrder)
{
    const auto disposition = [](const char* pParameters) {
        return "Content-Disposition: form-data; "s + pParameters + "\r\n";
    };
    const struct {
        std::string head;
        const char* expected;  // disposition|name|file name|type, or nothing when refused
    } cases[] = {
        {"Content-Disposition: form-data; name=\"Picture\"; filename=\"p.jpg\"\r\nContent-Type: image/jpeg\r\n",
         "form-data|Picture|p.jpg|image/jpeg"},
        {"Content-Disposition: form-data; filename=\"p.jpg\"; name=\"Picture\"\r\n", "form-data|Picture|p.jpg|"},
        {"Content-Disposition: form-data;filename=\"p.jpg\";name=\"Picture\"\r\n", "form-data|Picture|p.jpg|"},
        {"Content-Disposition: form-data; name=\"a\"b\"\r\n", "form-data|a\"b||"},
        {"Content-Disposition: form-data; filename=\"a name=\"; name=\"Picture\"\r\n", "form-data|Picture|a name=|"},
        {"Content-Disposition: form-data; filename=\"; name=\"x\"\r\n", nullptr},
        {"Content-Disposition: form-data; name=\"a\" ; filename=\"b\"\r\n", "form-data|a|b|"},
        {"Content-Disposition: form-data; name=a; filename=\"b\"\r\n", nullptr},
        {"Content-Disposition: form-data; name=\"\"\r\n", "form-data|||"},
        {"Content-Disposition: form-data; filename=\"p.jpg\"\r\n", nullptr},
        {"Content-Disposition: form-data; xname=\"a\"\r\n", nullptr},
        {"Content-Disposition: form-data; name=\"a\r\n", nullptr},
        {"Content-Type: image/jpeg; name=\"a.jpg\"\r\nContent-Disposition: form-data; name=\"Picture\"\r\n",
         "form-data|Picture||image/jpeg; name=\"a.jpg\""},
        {"Content-Disposition: form-data; name=\"a\"\r\nX-Note: filename=\"evil\"\r\n", "form-data|a||"},
        {"Content-Disposition: form-data; filename=\"f\"\r\nX-Note: name=\"evil\"\r\n", nullptr},
        {"X-Note: Content-Disposition: x; name=\"evil\"\r\n", nullptr},
        {"X-Note: Content-Type: evil\r\nContent-Disposition: form-data; name=\"a\"\r\n", "form-data|a||"},
        {disposition(R"(name="Picture"; filename="a\"; b.jpg")"), R"(form-data|Picture|a"; b.jpg|)"},
        {disposition(R"(name="a\\"; filename="b")"), R"(form-data|a\|b|)"},
        {disposition(R"(name="a\"b\\c")"), R"(form-data|a"b\c||)"},
        {disposition(R"(filename="x\"; name=\"evil"; name="a")"), R"(form-data|a|x"; name="evil|)"},
        {disposition(R"(filename="C:\p\a.jpg"; name="a")"), R"(form-data|a|C:\p\a.jpg|)"},
        {disposition(R"(name="a\")"), nullptr},
        {disposition(R"(name="a\)"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        NET_PELLAM_MIME_INFO info = {};
        const BOOL bRead = ReadMimePartHead(c.head, info);
        const std::string texts =
            info.szContentDisposition + "|"s + info.szName + "|" + info.szFileName + "|" + info.szContentType;
        EXPECT_EQ(bRead ? texts : "", c.expected ? c.expected : "");
    }
}

TEST_F(HttpText, ReadsReplyFactsFromTheHeadAlone)
{
    const auto sized = GetHttpHeadInfo("HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\nbody");
    ASSERT_TRUE(sized);
    EXPECT_EQ(sized->dwHeadLen, 38u);
    EXPECT_EQ(sized->contentLength, 7u);

    EXPECT_TRUE(GetHttpHeadInfo("HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n")->bChunked);

    const auto open = GetHttpHeadInfo("HTTP/1.1 200 OK\r\n\r\nContent-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_FALSE(open->contentLength || open->bChunked);

    EXPECT_FALSE(GetHttpHeadInfo("HTTP/1.1 200 OK\r\nA: " + std::string(5100, 'a') + "\r\n\r\n"));
}

TEST_F(HttpText, TakesAPartByItsLengthOnceItIsComplete)
{
    const std::string part = "\r\nContent-Length: 5\r\n\r\n--b\0z"s;
    EXPECT_EQ(GetMimeContentByLength("x--b" + part + "\r\n--b", "--b"), part);
    EXPECT_FALSE(GetMimeContentByLength("x--b" + part.substr(0, part.size() - 1), "--b"));
    EXPECT_FALSE(GetMimeContentByLength("--b\r\nContent-Length: 99999999999999999999999\r\n\r\nabc", "--b"));

    EXPECT_FALSE(GetMimeContentByLength("--b\r\nA: b\r\n\r\nContent-Length: 1\r\n\r\nx", "--b"));
    EXPECT_EQ(LastError(), 11u);
}

TEST_F(HttpText, ComparesNamesFoldingAsciiLettersOnly)
{
    const struct {
        std::string a, b;
        bool bEqual;
    } cases[] = {
        {"Content-Length", "content-LENGTH", true},
        {"", "", true},
        {"Host", "Hos", false},
        {"[@", "{`", false},  // one bit apart, as the letters' cases are
        {"\xc4", "\xe4", false},
        {"a\0b"s, "A\0B"s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + "|" + c.b);
        EXPECT_EQ(Ostrel::EqualsNoCase(c.a, c.b), c.bEqual);
        EXPECT_EQ(Ostrel::EqualsNoCase(c.b, c.a), c.bEqual);
    }
}

TEST_F(HttpText, ReadsDecimalsUpToTheLargestValue)
{
    constexpr uint64_t kMax = UINT64_MAX;
    const struct {
        const char* text;
        std::optional<uint64_t> value;
    } cases[] = {
        {" 0012\t", 12},
        {"9999999999999999999", 9999999999999999999u},
        {"18446744073709551615", kMax},
        {"18446744073709551616", kMax},
        {"99999999999999999999999", kMax},
        {"", std::nullopt},
        {"1 2", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDecimal(c.text), c.value);
    }
}

TEST_F(HttpText, CodesTargets)
{
    EXPECT_EQ(UrlDecode("a%2Fb%41+%e4%zz%-1%2"), "a/b%41 \xe4%zz%-1%2");
    EXPECT_EQ(UrlDecode("++%2f%%2F%"), "  /%/%");
    EXPECT_EQ(UrlEncode("/\xc3\xa4 %+?a=b"), "/%C3%A4%20%25%2B?a=b");
    EXPECT_TRUE(UrlEncode(std::string(2045, 'a') + ' '));
    EXPECT_FALSE(UrlEncode(std::string(2046, 'a') + ' '));
}

TEST(Md5, MatchesKnownDigestsAroundTheBlockSize)
{
    EXPECT_EQ(GetMD5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(GetMD5String("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(GetMD5String(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
    EXPECT_EQ(GetMD5String(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
    EXPECT_EQ(GetMD5String(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

}  // namespace
