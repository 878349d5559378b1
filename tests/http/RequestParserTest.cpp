/*
 * Checks how CHTTPClientReqParse cuts a stream of bytes into HTTP requests and reads their request
 * lines, digest fields and form parts. Bytes go in through WriteData, and the parser answers by a
 * callback with a status and the body or a piece of it. A finished request stays in the parser
 * until Reset, and until then further bytes are refused. The tests therefore either look at the
 * request after feeding, or read it and reset it inside the callback. Form parts can be read only
 * while that callback runs. Most wires are fed in several step sizes, since the result must not
 * depend on where the bytes are cut.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "http/Server/HTTPClientReqParse.h"
#include "tests/core/CoreFixture.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/Bytes.h"

using namespace Pellam;
using namespace std::string_literals;
using Testing::Post;
using MimeMode = CHTTPClientReqParse::MimeMode;

namespace {

using Message = std::pair<DWORD, std::string>;
using Messages = std::vector<Message>;

// The boundary XY here must agree with the delimiters that Part writes.
constexpr char kFormType[] = "Content-Type: multipart/form-data; boundary=XY\r\n";

// Gives one part with its opening delimiter but without the closing one, which the caller adds.
// The parameters stand before the blank line, so they may bring a further header line along. The
// line end after the data belongs to the next delimiter and not to the data.
std::string Part(const std::string& parameters, const std::string& data)
{
    return "--XY\r\nContent-Disposition: form-data; " + parameters + "\r\n\r\n" + data + "\r\n";
}

// A parser that records its messages.
struct Parser : CHTTPClientReqParse {
    // The callback keeps the address of this object, so a Parser must stay where it was built. The
    // limit is the largest body that comes in one message; a longer one comes in pieces.
    explicit Parser(DWORD limit = kMaxBodyLen)
    {
        SetMaxContentLen(limit);
        SetCallBack(
            [](BYTE* pData, DWORD dwLen, DWORD dwStatus, void* pUser) {
                auto& self = *static_cast<Parser*>(pUser);
                // A message with data has a zero byte right behind it, which its length does not
                // count; an empty message has a null pointer.
                EXPECT_TRUE(dwLen ? pData[dwLen] == 0 : !pData);
                // Copies the bytes, so that the record outlives the parser's buffer.
                self.messages.emplace_back(dwStatus, std::string(pData, pData + dwLen));
                // Runs after the message is recorded, so the hook finds it as messages.back(), and
                // it may call Reset on the parser from within the callback.
                if (self.during) {
                    self.during();
                }
            },
            this);
    }

    // Writes the bytes in steps and stops at the first refusal. The default step gives them in a
    // single call, since substr cuts at the end of the text.
    bool Feed(std::string_view bytes, size_t step = SIZE_MAX)
    {
        for (; !bytes.empty(); bytes.remove_prefix(std::min(step, bytes.size()))) {
            if (!WriteData(bytes.substr(0, step))) {
                return false;
            }
        }
        return true;
    }

    // As the server's link does: bytes go to the room that the parser offers, and are passed on where they lie.
    bool FeedIntoRoom(std::string_view bytes, size_t step, size_t least)
    {
        while (!bytes.empty()) {
            std::string_view piece = bytes.substr(0, step);
            // Room is asked for anew before each write, as the body may have ended or filled its
            // piece with the last one. The copy takes the smaller of step and room, so less than a
            // step may go in, and the rest is offered on the next turn.
            if (const auto room = BodyRoom(least)) {
                piece = {reinterpret_cast<char*>(room->pData),
                         piece.copy(reinterpret_cast<char*>(room->pData), std::min(piece.size(), room->size))};
                ++rooms;
            }
            if (!WriteData(piece)) {
                return false;
            }
            bytes.remove_prefix(piece.size());
        }
        return true;
    }

    // Pairs of status and data. Status 0 ends a request without a form, 1 is a piece of a body,
    // and 2 ends a form.
    Messages messages;
    // What to do inside the callback; when it is empty, a finished request waits in the parser.
    std::function<void()> during;
    // Counts the writes that went through the parser's own room.
    int rooms = 0;
};

using RequestParser = Testing::CoreFixture;

// A request on the wire, with the body limit, and the messages that it gives.
struct FramingCase {
    const char* name;
    std::string wire;
    DWORD limit;
    Messages expected;
};

TEST_F(RequestParser, GivesTheSameMessagesHoweverTheBytesAreCut)
{
    const std::string picture = Testing::RandomBytes(70000);
    // The form has 210 bytes: 202 for the part, with its 150 bytes of data, and 8 for the closing
    // delimiter with its line end.
    const std::string form = Part("name=\"a\"", picture.substr(0, 150)) + "--XY--\r\n";
    const auto formSize = static_cast<DWORD>(form.size());
    // Limits are chosen to cut at awkward places. With formSize - 3 the first piece ends inside
    // the closing "--XY--", and "-\r\n" remains for the last. With formSize / 3 + 1, which is 71,
    // the pieces have 71, 71 and 68 bytes. "abcd" with limit 2 gives "ab" and "cd" and no empty
    // message behind them. The largest head is 10239 bytes: 5 for "GET /", 10230 letters and 4 for
    // the line ends.
    const FramingCase cases[] = {
        {"no body", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 100, {{0, ""}}},
        {"length 0, multipart", Post("/", "", kFormType), 100, {{0, ""}}},
        {"largest head", "GET /" + std::string(10230, 'a') + "\r\n\r\n", 100, {{0, ""}}},
        {"body", Post("/", picture), kMaxBodyLen, {{0, picture}}},
        {"two equal lengths", Post("/", "body", "content-length: 04\r\n"), 100, {{0, "body"}}},
        {"pieces", Post("/", picture.substr(0, 150)), 100, {{1, picture.substr(0, 100)}, {0, picture.substr(100, 50)}}},
        {"two full pieces", Post("/", "abcd"), 2, {{1, "ab"}, {0, "cd"}}},
        {"form", Post("/", form, kFormType), kMaxBodyLen, {{2, form}}},
        {"form whose last piece cuts the delimiter",
         Post("/", form, kFormType),
         formSize - 3,
         {{1, form.substr(0, formSize - 3)}, {2, "-\r\n"}}},
        {"form in three pieces",
         Post("/", form, kFormType),
         formSize / 3 + 1,
         {{1, form.substr(0, formSize / 3 + 1)},
          {1, form.substr(formSize / 3 + 1, formSize / 3 + 1)},
          {2, form.substr(2 * (formSize / 3 + 1))}}},
        {"form with an epilogue",
         Post("/", form + "\r\nan epilogue\r\n", kFormType),
         1000,
         {{2, form + "\r\nan epilogue\r\n"}}},
        {"form whose epilogue is the last piece",
         Post("/", form + "epilogue", kFormType),
         formSize,
         {{1, form}, {2, "epilogue"}}},
        {"form whose delimiter ends a piece before the epilogue",
         Post("/", form + "\r\n\r\n\r\n", kFormType),
         formSize - 3,
         {{1, form.substr(0, formSize - 3)}, {2, "-\r\n\r\n\r\n\r\n"}}},
        {"form that begins with its closing delimiter",
         Post("/", "--XY--\r\n\r\n\r\n", kFormType),
         1000,
         {{2, "--XY--\r\n\r\n\r\n"}}},
        {"form in pieces that never closes",
         Post("/", form.substr(0, 150), kFormType),
         100,
         {{1, form.substr(0, 100)}, {2, form.substr(100, 50)}}},
    };
    for (const auto& c : cases) {
        for (const size_t step : {size_t{1}, size_t{3}, size_t{1460}, SIZE_MAX}) {
            SCOPED_TRACE(c.name + " by "s + std::to_string(step));
            Parser parser(c.limit);
            // The second round sends the same wire to the same parser, so anything that Reset left
            // behind would change the messages.
            for (int request = 0; request < 2; ++request) {
                ASSERT_TRUE(parser.Feed(c.wire, step));
                EXPECT_TRUE(std::exchange(parser.messages, {}) == c.expected);
                EXPECT_TRUE(parser.CanSendData());
                parser.Reset();
            }
        }
    }
}

// The parser offers room in its own buffer when the body is larger than the link's, here 100
// bytes, and otherwise gets the bytes from elsewhere. Bodies of 99, 100 and 101 bytes stand around
// that border. The messages must be the same either way.
TEST_F(RequestParser, TakesALargeBodyWhereTheLinkReceivedItAndTheRestFromItsBuffer)
{
    constexpr size_t kLinkBuffer = 100;
    const std::string picture = Testing::RandomBytes(1000);
    const std::string form = Part("name=\"a\"", picture.substr(0, 300)) + "--XY--\r\n";
    const FramingCase cases[] = {
        {"below the link's buffer", Post("/", picture.substr(0, 99)), kMaxBodyLen, {{0, picture.substr(0, 99)}}},
        {"as large as it", Post("/", picture.substr(0, 100)), kMaxBodyLen, {{0, picture.substr(0, 100)}}},
        {"above it", Post("/", picture.substr(0, 101)), kMaxBodyLen, {{0, picture.substr(0, 101)}}},
        {"far above it", Post("/", picture), kMaxBodyLen, {{0, picture}}},
        {"pieces",
         Post("/", picture.substr(0, 450)),
         200,
         {{1, picture.substr(0, 200)}, {1, picture.substr(200, 200)}, {0, picture.substr(400, 50)}}},
        {"form", Post("/", form, kFormType), kMaxBodyLen, {{2, form}}},
        {"next request behind it",
         Post("/", picture.substr(0, 300)) + "GET / HTTP/1.1\r\n\r\n",
         kMaxBodyLen,
         {{0, picture.substr(0, 300)}, {0, ""}}},
    };
    for (const auto& c : cases) {
        // Everything up to the first blank line, so that the starts below can be placed relative
        // to the body.
        const size_t headSize = c.wire.find("\r\n\r\n") + 4;
        size_t bodySize = 0;
        // All pieces together make up the body, whatever the limit was.
        for (const auto& [status, data] : c.expected) {
            bodySize += data.size();
        }
        for (const size_t step : {size_t{1}, size_t{7}, kLinkBuffer - 1, kLinkBuffer, kLinkBuffer + 1, SIZE_MAX}) {
            // The first bytes come in the ordinary way: the head alone, the head with 1 or 100
            // bytes of body, or all but the last byte.
            for (size_t first : {headSize, headSize + 1, headSize + kLinkBuffer, c.wire.size() - 1}) {
                // A short body ends before headSize + 100, so the start is drawn back to leave at
                // least one byte for FeedIntoRoom.
                first = std::min(first, c.wire.size() - 1);
                SCOPED_TRACE(c.name + " from "s + std::to_string(first) + " by " + std::to_string(step));
                Parser parser(c.limit);
                parser.during = [&] {  // answers each whole request but the last, as the server does
                    // Pieces are no end of a request, so they are not answered. The last request
                    // stays unanswered, because the checks below expect it to be still waiting.
                    if (parser.messages.back().first != 1 && parser.messages.size() < c.expected.size()) {
                        parser.Reset();
                    }
                };
                ASSERT_TRUE(parser.Feed(c.wire.substr(0, first)));
                ASSERT_TRUE(parser.FeedIntoRoom(c.wire.substr(first), step, kLinkBuffer));
                EXPECT_TRUE(parser.messages == c.expected);
                EXPECT_TRUE(parser.CanSendData());
                // A body that is whole has no room to offer.
                EXPECT_FALSE(parser.BodyRoom(kLinkBuffer));
                // Room is given exactly when the whole body exceeds 100 bytes, even if little is
                // left: of 101 bytes with 100 already in, the last one still goes there. Starts
                // further in are left out, as the body may be over by then.
                EXPECT_TRUE(first > headSize + kLinkBuffer || (parser.rooms > 0) == (bodySize > kLinkBuffer));
            }
        }
    }
}

TEST_F(RequestParser, FailsOnWhatItCannotFrame)
{
    // The head alone is enough, since a bad length is refused before any body comes.
    const auto withLength = [](const std::string& length) {
        return "PUT / HTTP/1.1\r\nContent-Length: " + length + "\r\n\r\n";
    };
    // Some cases lie just past a limit. A head of 10240 bytes is one more than the longest that is
    // taken, 2147483648 is 2 to the power of 31, and 1001 is one more than ten times the limit of
    // 100. The length 18446744073709551617 is 2 to the power of 64 plus 1, which would pass for 1
    // if the number wrapped.
    const struct {
        const char* name;
        std::string wire;
        DWORD error;
    } cases[] = {
        {"head too long", "GET /" + std::string(10231, 'a') + "\r\n\r\n", 41},
        {"NUL in the head", "GET /a\0b HTTP/1.1\r\n\r\n"s, 11},
        {"chunked", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 11},
        {"chunked with a length", Post("/", "0\r\n\r\n", "transfer-encoding: gzip, chunked\r\n"), 11},
        {"negative length", withLength("-1"), 11},
        {"empty length", withLength(""), 11},
        {"text for a length", withLength("12abc"), 11},
        {"length above 31 bits", withLength("2147483648"), 43},
        {"length above 64 bits", withLength("18446744073709551617"), 43},
        {"two lengths that differ", Post("/", "abc", "Content-Length: 2\r\n"), 11},
        {"a length and one that is not", Post("/", "abc", "content-length: x\r\n"), 11},
        {"no boundary", Post("/", "x", "Content-Type: multipart/form-data\r\n"), 11},
        {"form above ten times the limit", Post("/", std::string(1001, 'x'), kFormType), 43},
    };
    for (const auto& c : cases) {
        for (const size_t step : {size_t{1}, SIZE_MAX}) {
            SCOPED_TRACE(c.name);
            Parser parser(100);
            // Fed byte by byte, the failure may come at any write, so the result of the whole
            // feeding counts and not that of the first piece.
            EXPECT_FALSE(parser.Feed(c.wire, step));
            EXPECT_EQ(LastError(), c.error);
            // A request that cannot be framed reaches the callback in no part.
            EXPECT_TRUE(parser.messages.empty());
            EXPECT_FALSE(parser.CanSendData());
        }
    }
}

TEST(BodyBuffer, GrowsWithTheBytesAndNotWithTheAnnouncement)
{
    CBodyBuffer buffer;
    // The second argument is the announced size of the whole body. One byte of a huge announcement
    // must not reserve memory for all of it.
    ASSERT_TRUE(buffer.Append("x", kMaxBodyLen));
    EXPECT_LT(buffer.Capacity(), 1000u);
    ASSERT_TRUE(buffer.Append(std::string(999, 'x'), 1000));
    // The byte from before and the 999 new ones reach the announced 1000 exactly, and the buffer
    // grows to that and no further.
    EXPECT_EQ(buffer.Capacity(), 1000u);

    CBodyBuffer received;
    ASSERT_TRUE(received.Append("x", kMaxBodyLen));
    const CBodyBuffer::Room room = received.MakeRoom(100, kMaxBodyLen);
    ASSERT_EQ(room.size, 100u);
    // Written straight into the buffer, as a link would do, but not yet counted as content. The
    // Append that follows is given this same memory.
    std::fill_n(room.pData, 100, 'y');
    ASSERT_TRUE(received.Append({reinterpret_cast<char*>(room.pData), 100}, kMaxBodyLen));
    EXPECT_EQ(received.View(), "x" + std::string(100, 'y'));
    // The bytes were taken over where they lay, right behind the first one, and the buffer did not
    // move.
    EXPECT_EQ(received.Data() + 1, room.pData);
    // With 101 bytes held, 707 of 808 are free. The next call gives the same room although just 49
    // bytes are missing to the announced 150, so the room may be larger than what is still to
    // come.
    EXPECT_EQ(received.MakeRoom(100, kMaxBodyLen).size, 808u - 101);
    EXPECT_EQ(received.MakeRoom(100, 150).size, 808u - 101);
}

TEST_F(RequestParser, StreamsWhatMatchesAFilterAndHasNoLength)
{
    // The number beside each pattern is the method, 2 for POST and 1 for PUT. A star takes any run
    // of characters, even none, so "/c**" fits "/c". In "/a/1.jpg.jpg" the star has to take
    // "1.jpg" for the rest to fit. A question mark takes exactly one character, and "%20" counts
    // as one because the pattern is compared with the decoded path.
    NET_PELLAM_URL_FILTER filters[] = {{"/a/*.jpg", 2, {}}, {"/b?", 2, {}}, {"/c**", 1, {}}};
    const NET_PELLAM_URL_FILTER_LIST list = {filters, 3, {}};
    const struct {
        const char* head;
        bool streamed;
    } cases[] = {
        {"POST /a/1.jpg.jpg HTTP/1.1", true},
        {"POST /b%20 HTTP/1.1\r\nTransfer-Encoding: chunked", true},
        {"PUT /c HTTP/1.1", true},
        {"POST /a/1.jpgx HTTP/1.1", false},
        {"POST /b12 HTTP/1.1", false},
        {"POST /b HTTP/1.1", false},
        {"GET /c HTTP/1.1", false},
        {"POST /b1 HTTP/1.1\r\nContent-Length: 0", false},
    };
    // Four bytes more than 65536, so the stream comes as one full piece and a piece of 4. Both
    // have status 1, as a stream without a length has no last piece.
    const std::string bytes = Testing::RandomBytes(65540);
    const Messages stream = {{1, bytes.substr(0, 65536)}, {1, bytes.substr(65536)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        Parser parser;
        parser.SetURLFilterList(&list);
        // Without streaming, the head is a whole request with an empty body. Nobody resets it, so
        // the bytes behind it are refused and Feed fails.
        EXPECT_EQ(parser.Feed(c.head + "\r\n\r\n"s + bytes), c.streamed);
        EXPECT_TRUE(parser.messages == (c.streamed ? stream : Messages{{0, ""}}));
    }
}

// A caller on another thread may ask about the request and reset it while the receiving thread parses the next one.
TEST_F(RequestParser, AnswersOtherThreadsWhileItParses)
{
    constexpr int kRequests = 300;
    const std::string request = Post("/a", "12345");
    Parser parser;
    std::atomic<int> answered{0};
    // Starts as true, because the caller's loop may begin before the first request is fed. A
    // failed Feed sets it to false and so ends both loops, which would otherwise wait for each
    // other.
    std::atomic<bool> fed{true};
    std::thread caller([&] {
        NET_PELLAM_HTTP_GENERAL_REQ info = {};
        while (fed && answered < kRequests) {
            if (parser.CanSendData() && !parser.NeedsData()) {
                EXPECT_TRUE(parser.GetGeneralInfo(&info));
                EXPECT_STREQ(info.szURL, "/a");
                parser.Reset();
                ++answered;
            }
        }
    });
    for (int i = 0; i < kRequests && fed; ++i) {
        // Waits until the caller has reset the last request, since bytes that come earlier would
        // be refused.
        while (parser.CanSendData()) {
            std::this_thread::yield();
        }
        fed = parser.Feed(request, 7);
    }
    caller.join();
    EXPECT_TRUE(fed);
    // Messages are recorded on this thread alone, inside Feed, so the vector needs no lock.
    EXPECT_EQ(parser.messages.size(), static_cast<size_t>(kRequests));
}

TEST_F(RequestParser, ReadsMethodAndTarget)
{
    // The path is decoded but the query keeps its "%41", while a plus in the query becomes a
    // blank. A target of 2047 characters is the longest that is read; 2048 do not parse.
    const struct {
        std::string line;
        int method;  // -1 when it does not parse
        std::string target;
    } cases[] = {
        {"DELETE /a%20b?c=%41+d HTTP/1.1", 3, "/a b?c=%41 d"},
        {"\r\nXPUTX / HTTP/1.1", 1, "/"},
        {"POST " + std::string(2047, 'a') + " HTTP/1.1", 2, std::string(2047, 'a')},
        {"GET " + std::string(2048, 'a') + " HTTP/1.1", -1, ""},
        {"HEAD / HTTP/1.1", -1, ""},
        {"GET /", -1, ""},
        {"GET", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        Parser parser;
        NET_PELLAM_HTTP_GENERAL_REQ info = {};
        ASSERT_TRUE(parser.Feed(c.line));
        // The blank line is still missing, so the head is not complete and the request cannot be
        // asked about.
        EXPECT_FALSE(parser.GetGeneralInfo(&info));
        EXPECT_EQ(LastError(), 12u);

        ASSERT_TRUE(parser.Feed("\r\n\r\n"));
        Parser whole;
        ASSERT_TRUE(whole.Feed(c.line + "\r\n\r\n"));
        // One parser got the head in two writes, the other in one. The second is asked twice, as
        // reading must not use up or alter the request.
        for (Parser* pParser : {&parser, &whole, &whole}) {
            info = {};
            // A failure with error 11 gives -1 and any other failure gives 0. No case expects 0,
            // so a wrong error code fails the test too.
            EXPECT_EQ(pParser->GetGeneralInfo(&info) ? info.byMethod : -static_cast<int>(LastError() == 11), c.method);
            EXPECT_EQ(info.szURL, c.target);
            // A start value that no case expects, so a call that succeeds without setting the
            // method is noticed.
            BYTE byMethod = 99;
            char szUrl[MAX_UTILS_HTTP_URL] = {};
            EXPECT_EQ(pParser->GetRequestLine(byMethod, szUrl) ? byMethod : -static_cast<int>(LastError() == 11),
                      c.method);
            EXPECT_EQ(szUrl, c.target);
        }
    }
}

TEST_F(RequestParser, ReadsDigestFieldsByTheirWholeNames)
{
    const std::string response(64, 'f');
    Parser parser;
    // The line is full of false matches: a realm in the Cookie header, "nonce=" inside the quoted
    // user name, and cnonce ahead of nonce. The order of the fields is unusual too, and some
    // values have no quotes.
    parser.Feed(
        "GET /x HTTP/1.1\r\nCookie: realm=\"other\"\r\nAuthorization: Digest cnonce=\"c\", username=\"u, nonce=\","
        "realm=\"r\", nonce=\"n\", uri=\"/x\", qop=\"auth\", response=\"" +
        response + "\", algorithm=SHA-256, nc=00000001\r\n\r\n");
    NET_PELLAM_HTTP_GENERAL_REQ_V2 info = {};
    ASSERT_TRUE(parser.GetGeneralInfoV2(&info));
    EXPECT_THAT((std::vector<std::string>{info.szUserName, info.szRealm, info.szNonce, info.szUri, info.szCnonce,
                                          info.szNc, info.szQop, info.szResponse, info.szAlgorithm}),
                testing::ElementsAre("u, nonce=", "r", "n", "/x", "c", "00000001", "auth", response, "SHA-256"));

    const auto shortForm = std::make_unique<NET_PELLAM_HTTP_GENERAL_REQ>();
    ASSERT_TRUE(parser.GetGeneralInfo(shortForm.get()));
    // The short record gets 32 characters of the 64. All of them are the same letter, so the
    // comparison shows the length and not which half was kept.
    EXPECT_EQ(shortForm->szResponse, response.substr(32));

    // The library's client sends the user name as it is, backslashes and all.
    parser.Reset();
    // The backslash before the closing quote does not escape it, so the name ends there and keeps
    // all its backslashes. The blanks around the equals sign of nc are passed over.
    parser.Feed("GET / HTTP/1.1\r\nAuthorization: Digest "s +
                R"(username="d\\u\", realm="r", nonce="n", uri="/", response="1", nc = 1)" + "\r\n\r\n");
    ASSERT_TRUE(parser.GetGeneralInfoV2(&info));
    EXPECT_STREQ(info.szUserName, R"(d\\u\)");
    EXPECT_STREQ(info.szNc, "1");

    parser.Reset();
    parser.Feed("GET / HTTP/1.1\r\nAuthorization: key aDigest:1\r\nDigest: sha-256=1\r\n\r\n");
    ASSERT_TRUE(parser.GetGeneralInfoV2(&info));
    // Neither "aDigest" in another scheme nor a header called Digest counts as digest credentials.
    // The record still held the last user name, so the call must have cleared it.
    EXPECT_STREQ(info.szUserName, "");

    parser.Reset();
    // The nonce stands in a different header, and cnonce must not be taken for it, so the required
    // field is missing and the call fails.
    parser.Feed(
        "GET / HTTP/1.1\r\nAuthorization: Digest username=\"u\", realm=\"r\", cnonce=\"c\", uri=\"/\", response=\"1\"\r\n"
        "Other: nonce=\"n\"\r\n\r\n");
    EXPECT_FALSE(parser.GetGeneralInfoV2(&info));
    EXPECT_EQ(LastError(), 11u);
}

// Goes by the length, since part data may contain zero bytes. A zeroed record gives an empty
// string.
std::string Content(const NET_PELLAM_MIME_INFO& part)
{
    return {part.pContent, part.pContent + part.dwContentLen};
}

using Datas = std::vector<std::string>;

// The contents of the parts that a reading into room for that many records gives; none when the reading fails.
Datas PartsOf(Parser& parser, MimeMode mode, size_t capacity)
{
    // The records start zeroed, so the first one with a null content pointer marks the end of what
    // was filled in.
    std::vector<NET_PELLAM_MIME_INFO> parts(capacity);
    Datas datas;
    // The size is passed in bytes and not in records.
    if (parser.GetMimeContent(parts.data(), static_cast<DWORD>(capacity * sizeof(parts[0])), mode)) {
        for (size_t i = 0; i < capacity && parts[i].pContent; ++i) {
            datas.push_back(Content(parts[i]));
        }
    }
    return datas;
}

TEST_F(RequestParser, SplitsAFormIntoItsParts)
{
    // Contains a zero byte and a line "--X", which is the beginning of the delimiter "--XY" but
    // must remain data.
    const std::string picture = "\0\xff\r\n--X\r\n"s + Testing::RandomBytes(3000);
    // Data that looks like part headers. The second part must come out with neither a file name
    // nor a content type.
    const std::string decoy = "Content-Type: decoy\r\nx\"; filename=\"decoy\"\r\n";
    Parser parser;
    parser.during = [&] {
        DWORD count = 0;
        ASSERT_TRUE(parser.GetMimeCount(count));
        EXPECT_EQ(count, 3u);

        // One record more than there are parts, so that the untouched fourth shows where the
        // parser stopped.
        NET_PELLAM_MIME_INFO_EX parts[4] = {};
        ASSERT_TRUE(parser.GetMimeContentEx(parts, sizeof(parts), MimeMode::Strict));
        const auto texts = [](const NET_PELLAM_MIME_INFO& part) {
            return part.szContentDisposition + "|"s + part.szName + "|" + part.szFileName + "|" + part.szContentType;
        };
        EXPECT_EQ(texts(parts[0].struInfo), "form-data|pic|a.jpg|image/jpeg");
        EXPECT_EQ(Content(parts[0].struInfo), picture);
        EXPECT_EQ(texts(parts[1].struInfo), "form-data|note||");
        EXPECT_EQ(Content(parts[1].struInfo), decoy);
        // The head of a part ends before the blank line and comes without a line end of its own.
        EXPECT_EQ(std::string(parts[2].pPartHead, parts[2].pPartHead + parts[2].dwPartHeadLen),
                  "Content-Disposition: form-data; name=\"empty\"");
        EXPECT_EQ(Content(parts[2].struInfo), "");
        EXPECT_EQ(parts[3].struInfo.pContent, nullptr);

        std::vector<NET_PELLAM_MIME_INFO> two(2);
        // Only whole records count: 2639 bytes divided by 880 give 2, so the third part is left
        // out and the call still succeeds. With 879 bytes not even one record fits, and the call
        // fails.
        ASSERT_TRUE(parser.GetMimeContent(two.data(), 3 * 880 - 1, MimeMode::Lenient));
        // The lenient mode leaves the line end before the next delimiter in the data; the strict
        // mode above cuts it off.
        EXPECT_EQ(Content(two[1]), decoy + "\r\n");
        EXPECT_FALSE(parser.GetMimeContent(two.data(), 879, MimeMode::Strict));
        EXPECT_EQ(LastError(), 17u);
    };
    parser.Feed(Post("/",
                     Part("name=\"pic\"; filename=\"a.jpg\"\r\nContent-Type: image/jpeg", picture) +
                         Part("name=\"note\"", decoy) + Part("name=\"empty\"", "") + "--XY--\r\n",
                     kFormType));
    EXPECT_EQ(parser.messages.size(), 1u);

    NET_PELLAM_MIME_INFO late;
    // The form can no longer be read once the callback has returned, even though the parser was
    // not reset.
    EXPECT_FALSE(parser.GetMimeContent(&late, sizeof(late), MimeMode::Strict));
}

// A form is complete once its announced length has come, whatever it holds, and its parts are read from that alone.
TEST_F(RequestParser, AnswersAFormAtItsLengthAndReadsItsParts)
{
    const std::string x = "Content-Disposition: form-data; name=\"x\"\r\n\r\n";
    const std::string ordinary = "--B\r\n" + x + "1\r\n--B\r\n" + x + "2\r\n--B--\r\n";
    using Named = std::vector<std::pair<std::string, std::string>>;  // name, data
    const Named both = {{"x", "1"}, {"x", "2"}};
    // A form of one part with the data "1", whose closing delimiter has no line end behind it.
    const auto one = [](const std::string& parameters) {
        return "--B\r\nContent-Disposition: form-data; " + parameters + "\r\n\r\n1\r\n--B--";
    };
    // A quoted boundary loses its backslashes before it is compared: "a\"b\\c" stands for a"b\c in
    // the body. A part's name keeps them, so it is read as a\"; b. Blanks and tabs may follow a
    // delimiter on its line, but other text may not. A body without usable delimiters is still a
    // complete form, only with no parts.
    const struct {
        const char* name;
        std::string parameters;  // of the Content-Type
        std::string body;
        bool bComplete;  // else the length announces one byte more
        Named parts;     // in the strict mode
        DWORD count;
    } cases[] = {
        {"boundary", "; boundary=B", ordinary, true, both, 2},
        {"quoted boundary", "; boundary=\"B\"", ordinary, true, both, 2},
        {"boundary and another parameter", "; boundary=B; charset=utf-8", ordinary, true, both, 2},
        {"quoted boundary and another parameter", ";boundary=\"B\" ;charset=utf-8", ordinary, true, both, 2},
        {"quoted boundary with a blank", "; boundary=\"B C\"", "--B C\r\n" + x + "1\r\n--B C--", true, {{"x", "1"}}, 1},
        {"boundary that another parameter names", "; a=\"boundary=C\"; boundary=B", ordinary, true, both, 2},
        {"closing delimiter with text behind it", "; boundary=B", "AAAA--B--xyz", true, {}, 0},
        {"no closing delimiter", "; boundary=B", "--B\r\n" + x + "1\r\n", true, {}, 0},
        {"the boundary of another form", "; boundary=C", ordinary, true, {}, 0},
        {"closing delimiter before the announced end", "; boundary=B", ordinary, false, {}, 0},
        {"padded delimiters", "; boundary=B", "--B \r\n" + x + "1\r\n--B\t \r\n" + x + "2\r\n--B-- \r\n", true, both,
         2},
        {"padding and then text", "; boundary=B", "--B x\r\n" + x + "1\r\n--B--\r\n", true, {}, 0},
        {"a name in the quoted file name",
         "; boundary=B",
         one("filename=\"a name=\"; name=\"Picture\""),
         true,
         {{"Picture", "1"}},
         1},
        {"a semicolon in a quoted name", "; boundary=B", one("name=\"a;b\"; filename=\"c\""), true, {{"a;b", "1"}}, 1},
        {"a boundary in another parameter behind an escaped quote", R"(; charset="x\"; boundary=evil"; boundary=B)",
         ordinary, true, both, 2},
        {"quoted pairs in the boundary",
         R"(; boundary="a\"b\\c")",
         "--a\"b\\c\r\n" + x + "1\r\n--a\"b\\c--",
         true,
         {{"x", "1"}},
         1},
        {"an escaped quote in a quoted name",
         "; boundary=B",
         one(R"(name="a\"; b"; filename="c")"),
         true,
         {{"a\"; b", "1"}},
         1},
    };
    for (const auto& c : cases) {
        // For the incomplete case one more byte is announced than will come.
        const size_t length = c.body.size() + (c.bComplete ? 0 : 1);
        const std::string head = "POST / HTTP/1.1\r\nContent-Type: multipart/form-data" + c.parameters +
                                 "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
        for (const size_t step : {size_t{1}, size_t{3}, SIZE_MAX}) {
            SCOPED_TRACE(c.name + " by "s + std::to_string(step));
            Parser parser;
            Named parts;
            DWORD count = 99;
            parser.during = [&] {
                // The message of the next request, which has no parts to read and is merely
                // answered.
                if (parser.messages.back().first != ENUM_HTTP_MSG_MIME_REQUEST) {
                    return parser.Reset();
                }
                EXPECT_TRUE(parser.GetMimeCount(count));
                // No case has more than two parts, so a null record remains to end the loop.
                NET_PELLAM_MIME_INFO records[3] = {};
                if (parser.GetMimeContent(records, sizeof(records), MimeMode::Strict)) {
                    for (size_t i = 0; i < std::size(records) && records[i].pContent; ++i) {
                        parts.emplace_back(records[i].szName, Content(records[i]));
                    }
                }
                parser.Reset();
            };
            // A complete one with the next request behind it.
            ASSERT_TRUE(parser.Feed(head + c.body + (c.bComplete ? "GET /next HTTP/1.1\r\n\r\n" : ""), step));
            // One byte is still missing, so the closing delimiter alone must not complete the
            // form.
            if (!c.bComplete) {
                EXPECT_TRUE(parser.messages.empty());
                EXPECT_FALSE(parser.CanSendData());
                continue;
            }
            // The epilogue and padding belong to the message, and the next request is found right
            // behind the announced length.
            EXPECT_TRUE(parser.messages == (Messages{{2, c.body}, {0, ""}}));
            EXPECT_EQ(parts, c.parts);
            EXPECT_EQ(count, c.count);
        }
    }
}

// A request that its callback answers makes way for the next one in the same bytes; one that still waits refuses them.
TEST_F(RequestParser, ParsesTheNextRequestOnceTheFirstIsAnswered)
{
    const std::string form = Part("name=\"a\"", "x") + "--XY--\r\nepilogue";
    // Three whole requests and the beginning of a fourth. The form has an epilogue, which must not
    // be taken for the start of "GET /d".
    const std::string wire = Post("/a", "body") + "GET /b HTTP/1.1\r\n\r\n" + Post("/c", form, kFormType) + "GET /d";
    for (const size_t step : {size_t{1}, size_t{7}, SIZE_MAX}) {
        SCOPED_TRACE(step);
        Parser answering;
        std::vector<std::string> targets;
        answering.during = [&] {
            NET_PELLAM_HTTP_GENERAL_REQ info = {};
            ASSERT_TRUE(answering.GetGeneralInfo(&info));
            targets.emplace_back(info.szURL);
            answering.Reset();
        };
        ASSERT_TRUE(answering.Feed(wire, step));
        EXPECT_TRUE(answering.messages == (Messages{{0, "body"}, {0, ""}, {2, form}}));
        EXPECT_THAT(targets, testing::ElementsAre("/a", "/b", "/c"));
        // "GET /d" is kept as an unfinished head, without a message.
        EXPECT_TRUE(answering.HasHeadBytes());

        Parser waiting;
        // Nobody resets the first request, so the first byte of "GET /b" already makes the feeding
        // fail. The waiting request stays whole and can still be answered.
        EXPECT_FALSE(waiting.Feed(wire, step));
        EXPECT_EQ(LastError(), 11u);
        EXPECT_TRUE(waiting.messages == (Messages{{0, "body"}}));
        EXPECT_TRUE(waiting.CanSendData());
    }
}

// Empty lines before a request line are passed over, and nothing after a request that asks for the end is taken, not
// even what would fail to parse.
TEST_F(RequestParser, PassesOverEmptyLinesAndTakesNothingAfterTheLastRequest)
{
    using Wish = CHTTPClientReqParse::ConnectionWish;
    // An HTTP/1.0 request that does not ask to keep the connection, so it counts as the last one.
    const std::string kOld = "GET /a HTTP/1.0\r\n\r\n";
    const struct {
        const char* name;
        std::string wire;
        std::vector<std::string> targets;
        std::vector<Wish> wishes;
    } cases[] = {
        {"empty lines, then HTTP/1.0", "\r\n\r\n" + kOld + kOld, {"/a"}, {Wish::kEnd}},
        {"bare line ends between requests",
         "GET /a HTTP/1.1\r\n\r\n\n\r\r\n" + kOld,
         {"/a", "/a"},
         {Wish::kKeep, Wish::kEnd}},
        {"keep-alive behind an empty line",
         "\r\nGET /k HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         {"/k"},
         {Wish::kKeepIfSaid}},
        {"close, then a NUL and a head too long",
         "GET /c HTTP/1.1\r\nConnection: close\r\n\r\nX\0\r\n\r\n"s + std::string(20000, 'a'),
         {"/c"},
         {Wish::kEnd}},
        {"close, then part of a body",
         Post("/p", "abc", "Connection: close\r\n") + Post("/q", "abc").substr(0, 30),
         {"/p"},
         {Wish::kEnd}},
    };
    for (const auto& c : cases) {
        for (const size_t step : {size_t{1}, size_t{7}, SIZE_MAX}) {
            SCOPED_TRACE(c.name + " by "s + std::to_string(step));
            Parser parser;
            std::vector<std::string> targets;
            std::vector<Wish> wishes;
            parser.during = [&] {
                NET_PELLAM_HTTP_GENERAL_REQ info = {};
                EXPECT_TRUE(parser.GetGeneralInfo(&info));
                targets.emplace_back(info.szURL);
                // Asked before Reset, while the request is still there.
                wishes.push_back(parser.WishForConnection());
                parser.Reset();
            };
            // Bytes after the last request are dropped and not refused, so the feeding succeeds
            // even where they hold a zero byte or far too long a head.
            ASSERT_TRUE(parser.Feed(c.wire, step));
            EXPECT_EQ(targets, c.targets);
            EXPECT_EQ(wishes, c.wishes);
            // Still known after the callback has reset the request. In the keep-alive case the
            // wish is not kEnd, and the answer must be false.
            EXPECT_EQ(parser.HadLastRequest(), c.wishes.back() == Wish::kEnd);
            EXPECT_FALSE(parser.HasHeadBytes());
        }
    }
}

// Only "--" and the boundary after a line end delimits a part; its text elsewhere is data.
TEST_F(RequestParser, CountsThePartsThatDelimitersBegin)
{
    // With 71 dashes as the boundary, a delimiter is a row of 73 dashes, and data of dashes is
    // easily taken for one. A boundary of 72 characters is refused by a later test.
    const std::string dashes(71, '-');
    const auto form = [](const std::string& boundary, const std::string& data) {
        return Post("/",
                    "--" + boundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n" + data + "\r\n--" +
                        boundary + "--\r\n",
                    "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n");
    };
    const struct {
        const char* name;
        std::string wire;
        std::string data;
        DWORD count;  // the strict mode fills one record all the same
    } cases[] = {
        {"boundary and line end in the data", form("XY", "a\r\nXY\r\nb"), "a\r\nXY\r\nb", 1},
        {"boundary of dashes", form(dashes, "a"), "a", 1},
        {"boundary of dashes over dashes", form(dashes, dashes + "\r\n"), dashes + "\r\n", 1},
        {"short boundary of dashes", form("--", "a--\r\nb"), "a--\r\nb", 1},
        {"delimiter without a line end in the data", form("XY", "a--XY\r\nb"), "a--XY\r\nb", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parser parser;
        parser.during = [&] {
            DWORD count = 0;
            ASSERT_TRUE(parser.GetMimeCount(count));
            EXPECT_EQ(count, c.count);
            // There is room for just as many records as were counted, so a count that is too low
            // would lose data here.
            EXPECT_EQ(PartsOf(parser, MimeMode::Strict, count), Datas{c.data});
        };
        parser.Feed(c.wire);
        EXPECT_EQ(parser.messages.size(), 1u);
    }
}

// Parts begin at a delimiter at the start of the body or of a line, and end before the closing delimiter. Only a form
// whose closing delimiter is not on a line of its own has its delimiters anywhere, for the lenient mode.
TEST_F(RequestParser, FindsNoPartOutsideTheDelimitedForm)
{
    const std::string a = "--XY\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\na";
    // The "--XY" in the data follows a letter and not a line end, so it delimits nothing.
    const std::string b = "--XY\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nb--XY\r\nc";
    // For the case without line ends, the first 43 characters of a reach up to "name=", and a
    // second part named b is built on them. Its closing delimiter is not on a line of its own, so
    // the lenient mode finds both parts and the strict mode none. In "junk before the delimiter"
    // the closing one does stand on its own line, so neither mode finds a part.
    const struct {
        const char* name;
        std::string body;
        Datas strict;
        Datas lenient;
    } cases[] = {
        {"preamble", "x\r\n" + a + "\r\n--XY--", {"a"}, {"a\r\n"}},
        {"junk before the delimiter", "x" + a + "\r\n--XY--", {}, {}},
        {"a part behind the closing delimiter", a + "\r\n--XY--\r\n" + a + "\r\n--XY--", {"a"}, {"a\r\n"}},
        {"a delimiter in the data", b + "\r\n--XY--", {"b--XY\r\nc"}, {"b--XY\r\nc\r\n"}},
        {"no line ends before the delimiters", a + a.substr(0, 43) + "\"b\"\r\n\r\nb--XY--", {}, {"a", "b"}},
        {"an odd delimiter line", a + "\r\n--XYZ\r\n" + a + "\r\n--XY--", {"a", "a"}, {"a\r\n", "a\r\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parser parser;
        parser.during = [&] {
            DWORD count = 0;
            ASSERT_TRUE(parser.GetMimeCount(count));
            // One count serves both modes, so it has to be the larger: 2 for the form in which
            // only the lenient mode finds parts.
            EXPECT_EQ(count, std::max(c.strict.size(), c.lenient.size()));
            for (const auto& [mode, expected] :
                 {std::pair{MimeMode::Strict, c.strict}, {MimeMode::Lenient, c.lenient}}) {
                // Three records for at most two parts, so that a part too many would show up.
                EXPECT_EQ(PartsOf(parser, mode, 3), expected) << (mode == MimeMode::Strict ? "strict" : "lenient");
            }
        };
        ASSERT_TRUE(parser.Feed(Post("/", c.body, kFormType)));
        EXPECT_EQ(parser.messages.size(), 1u);
    }
}

TEST_F(RequestParser, RefusesPartsThatItCannotRead)
{
    // One character longer than the longest boundary that the tests above use with success.
    const std::string longBoundary(72, 'b');
    // A form with only the closing delimiter has an error of its own, 17. The other cases, in
    // which a part or the boundary cannot be read, give 11.
    const struct {
        const char* name;
        std::string wire;
        DWORD error;
    } cases[] = {
        {"no blank line", Post("/", "--XY\r\nContent-Disposition: a; name=\"a\"\r\n--XY--", kFormType), 11},
        {"name in the data only", Post("/", Part("x", "name=\"a\"\r\n") + "--XY--", kFormType), 11},
        {"name too long", Post("/", Part("name=\"" + std::string(256, 'a') + "\"", "") + "--XY--", kFormType), 11},
        {"no part", Post("/", "--XY--", kFormType), 17},
        {"boundary too long",
         Post("/", "--" + longBoundary + "--", "Content-Type: multipart/form-data; boundary=" + longBoundary + "\r\n"),
         11},
        {"not a form", Post("/", Part("name=\"a\"", "") + "--XY--"), 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parser parser;
        parser.during = [&] {
            NET_PELLAM_MIME_INFO part;
            EXPECT_FALSE(parser.GetMimeContent(&part, sizeof(part), MimeMode::Strict));
            EXPECT_EQ(LastError(), c.error);
        };
        parser.Feed(c.wire);
        // The message comes all the same, because framing goes by the length and the parts are not
        // read until someone asks.
        EXPECT_EQ(parser.messages.size(), 1u);
    }
}

TEST_F(RequestParser, StaysWithinDamagedRequests)
{
    const std::string sound =
        Post("/a%20b", Part("name=\"a\"; filename=\"b\"", "data") + Part("name=\"c\"", "") + "--XY--\r\n",
             kFormType +
                 "Authorization: Digest username=\"u\", realm=\"r\", nonce=\"n\", uri=\"/\", "
                 "response=\"1\", nc=1\r\n"s);
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(1);
    for (int round = 0; round < 5000; ++round) {
        std::string wire = sound;
        for (int damage = 0; damage < 3; ++damage) {
            // Puts one of nine characters that matter to the parser, such as quotes, line ends and
            // dashes, at a random place. The remainder by 9 leaves out the zero byte that ends the
            // literal. Places may repeat, so up to three bytes differ.
            wire[random() % wire.size()] = "\r\n\"=,-% 9"[random() % 9];
        }
        // The undamaged form has 130 bytes. It comes whole under the limit of 1000, and in pieces
        // of 60, 60 and 10 under the limit of 60.
        Parser parser(round % 2 ? 1000 : 60);
        parser.during = [&parser] {
            NET_PELLAM_HTTP_GENERAL_REQ_V2 info;
            // The results are ignored here and below, since a damaged request may well be
            // unreadable.
            parser.GetGeneralInfoV2(&info);
            NET_PELLAM_MIME_INFO parts[2] = {};
            parser.GetMimeContent(parts, sizeof(parts), MimeMode::Lenient);
            for (const auto& part : parts) {
                // Whatever is returned must lie within the bytes of the last message. Records that
                // were not filled are zeroed and give an empty string, which passes.
                EXPECT_THAT(parser.messages.back().second, testing::HasSubstr(Content(part)));
            }
        };
        // The result is not checked, as damage to the head or the length may make the parser
        // refuse the request.
        parser.Feed(wire, 1 + random() % 400);
    }
}

}  // namespace
