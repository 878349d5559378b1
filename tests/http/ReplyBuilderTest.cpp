/*
 * Checks the bytes of an HTTP reply that a CHttpServerPack builds from typed parameters. The tests
 * hand status, headers and body to SetHttpParam, join PackHeader and Body into one string and
 * compare it with the expected text. One pack lasts for a whole test, so several replies follow
 * one another in it, and Reset between them must leave nothing of the earlier one. The setters
 * tell whether the pack took a value, and a refused value must leave the reply as it was.
 */
#include <gmock/gmock.h>

#include "http/Server/HttpServerPack.h"
#include "http/Server/HttpServerTypes.h"
#include "tests/core/CoreFixture.h"

using namespace Pellam;
using testing::HasSubstr;
using testing::Not;

namespace {

class ReplyBuilder : public Testing::CoreFixture {
protected:
    // Both texts go as pointer and length, so a view needs no terminator. An empty value has
    // length 0, which removes a header or empties the body, depending on the type.
    BOOL Set(DWORD type, std::string_view value, std::string_view name = {})
    {
        return pack.SetHttpParam(
            {type, name.data(), static_cast<DWORD>(name.size()), value.data(), static_cast<DWORD>(value.size())});
    }
    BOOL SetHeader(std::string_view name, std::string_view value)
    {
        return Set(ENUM_HTTP_SERVER_ANY_REPLY, value, name);
    }
    BOOL SetNumber(DWORD type, DWORD value) { return pack.SetHttpParam({type, nullptr, 0, &value, sizeof(value)}); }
    // Packs the head anew on each call, so a test can look at the reply, change it and look again.
    std::string Wire() { return std::string(*pack.PackHeader()).append(pack.Body()); }

    CHttpServerPack pack;
};

TEST_F(ReplyBuilder, WritesWhatWasSetInOrderAndForgetsIt)
{
    ASSERT_TRUE(SetNumber(ENUM_HTTP_SERVER_PROTOCOL, 0));
    ASSERT_TRUE(SetNumber(ENUM_HTTP_SERVER_STATUS, 404));
    ASSERT_TRUE(SetHeader("Connection", "close"));
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENT, "a longer first body"));
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_DISPOSITION, "a.jpg", "attachment"));
    // Replaces the first body of 19 bytes. The length line must turn to 5 and keep the place it
    // took before Content-Disposition.
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENT, "hello"));
    EXPECT_EQ(Wire(),
              "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 5\r\n"
              "Content-Disposition: attachment; filename=a.jpg\r\n\r\nhello");

    pack.Reset();
    // This type adds no Content-Length, unlike ENUM_HTTP_SERVER_CONTENT, and the status is back to
    // 200 after the reset.
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD, "raw"));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\n\r\nraw");
}

TEST_F(ReplyBuilder, SendsAHandedBodyFromWhereItLiesUntilAnotherReplacesIt)
{
    // Tells whether the pack took the array and now shows that very memory as its body, so a copy
    // would fail the test. After a refusal pBody still owns the array and frees it.
    const auto hand = [this](std::string_view body) {
        Ostrel::CoreArrayPtr pBody = Ostrel::NewCoreArray(static_cast<DWORD>(body.size()));
        body.copy(reinterpret_cast<char*>(pBody.get()), body.size());
        const BYTE* pWhere = pBody.get();
        if (!Set(ENUM_HTTP_SERVER_CONTENT_HANDOVER, {reinterpret_cast<char*>(pBody.get()), body.size()})) {
            return false;
        }
        // The pack owns the array once it has accepted it, so keeping it in pBody as well would
        // free it twice.
        pBody.release();
        return pack.Body().data() == reinterpret_cast<const char*>(pWhere);
    };
    EXPECT_FALSE(Set(ENUM_HTTP_SERVER_CONTENT_HANDOVER, {}));
    ASSERT_TRUE(hand("handed"));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nhanded");
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENT, "copied"));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ncopied");
    ASSERT_TRUE(hand("handed again"));
    ASSERT_TRUE(hand("and again"));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nand again");
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENT, {}));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(hand("kept until the reset"));
    pack.Reset();
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(ReplyBuilder, GivesABodilessReplyALengthUnlessItHasNoneByNature)
{
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENT, "gone"));
    ASSERT_TRUE(Set(ENUM_HTTP_SERVER_CONTENT, {}));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");

    // Under these statuses even the zero length of an empty body must stay out of the head.
    for (const DWORD status : {100, 204, 304}) {
        ASSERT_TRUE(SetNumber(ENUM_HTTP_SERVER_STATUS, status));
        EXPECT_THAT(Wire(), Not(HasSubstr("Content-Length")));
    }
    pack.Reset();
    // The name is matched without regard to case, so the caller's length stands and no second one
    // is added.
    ASSERT_TRUE(SetHeader("content-length", "9"));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\ncontent-length: 9\r\n\r\n");
}

TEST_F(ReplyBuilder, ReplacesAndRemovesHeadersByName)
{
    SetNumber(ENUM_HTTP_SERVER_STATUS, 204);
    SetHeader("Hole", "1");
    SetHeader("Vary", "Date");
    SetHeader("WWW-Authenticate", "Basic");
    // A repeated WWW-Authenticate is added, while a repeated Date below replaces the old value.
    // "Vary: Date" checks that names are compared and not values.
    SetHeader("WWW-Authenticate", "Digest");
    SetHeader("Date", "old");
    ASSERT_TRUE(SetHeader("Hole", {}));
    SetHeader("Date", "new");
    EXPECT_EQ(Wire(),
              "HTTP/1.1 204 No Content\r\nVary: Date\r\nWWW-Authenticate: Basic\r\nWWW-Authenticate: Digest\r\n"
              "Date: new\r\n\r\n");

    ASSERT_TRUE(SetHeader("WWW-Authenticate", {}));
    EXPECT_EQ(Wire(), "HTTP/1.1 204 No Content\r\nVary: Date\r\nDate: new\r\n\r\n");

    // Takes the place that the removed header left at the front, so it comes before Vary.
    ASSERT_TRUE(SetHeader("Hole", "filled"));
    ASSERT_TRUE(SetHeader("Vary", "Accept-Encoding"));
    EXPECT_EQ(Wire(), "HTTP/1.1 204 No Content\r\nHole: filled\r\nVary: Accept-Encoding\r\nDate: new\r\n\r\n");
}

TEST_F(ReplyBuilder, WritesTheNextReplyWholeAfterALargeHead)
{
    // Fifteen values of 5000 bytes make a head of more than 75000 bytes. Each has its own letter,
    // so a mixed-up value would show.
    std::string large = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 15; ++i) {
        const std::string name = "H" + std::to_string(i);
        const std::string value(5000, static_cast<char>('a' + i));
        ASSERT_TRUE(SetHeader(name, value));
        large.append(name).append(": ").append(value).append("\r\n");
    }
    EXPECT_EQ(Wire(), large.append("Content-Length: 0\r\n\r\n"));

    pack.Reset();
    ASSERT_TRUE(SetHeader("A", "b"));
    EXPECT_EQ(Wire(), "HTTP/1.1 200 OK\r\nA: b\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(ReplyBuilder, RefusesBadValuesAndKeepsTheReply)
{
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(SetHeader("H" + std::to_string(i), "v"));
    }
    const std::string before = Wire();
    EXPECT_FALSE(SetNumber(ENUM_HTTP_SERVER_STATUS, 429));
    EXPECT_FALSE(SetNumber(ENUM_HTTP_SERVER_PROTOCOL, 1));
    EXPECT_FALSE(SetNumber(8, 0));
    EXPECT_FALSE(SetHeader("A", "b\r\nSet-Cookie: c"));
    EXPECT_FALSE(SetHeader("A\n", "b"));
    EXPECT_FALSE(SetHeader("", "b"));
    EXPECT_FALSE(SetHeader("A", std::string(5117, 'b')));
    EXPECT_FALSE(Set(ENUM_HTTP_SERVER_DISPOSITION, "a\r\nb", "inline"));
    EXPECT_FALSE(Set(ENUM_HTTP_SERVER_DISPOSITION, std::string(256, 'a'), "inline"));
    EXPECT_FALSE(Set(ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD, {}));
    EXPECT_EQ(Wire(), before);

    // One byte less than the refused 5117 fits. This is the fifteenth header, and the list is then
    // full: neither a sixteenth nor the length line of a body finds a place, though the automatic
    // "Content-Length: 0" needs none.
    ASSERT_TRUE(SetHeader("A", std::string(5116, 'b')));
    const std::string full = Wire();
    EXPECT_FALSE(SetHeader("Sixteenth", "v"));
    EXPECT_FALSE(Set(ENUM_HTTP_SERVER_CONTENT, "a body without room for its length"));
    EXPECT_EQ(LastError(), 17u);
    EXPECT_EQ(Wire(), full);
}

}  // namespace
