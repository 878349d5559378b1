/*
 * Tests multipart data in both directions: forms that a client uploads, and reply streams that are
 * cut into parts and handed to a callback. The upload tests rebuild the expected form around the
 * boundary the client announces and compare it byte by byte with what the server recorded. The
 * stream tests play the server by hand on a bare socket, while the callback turns what it gets
 * into text events that the test pops in order. Long waits are passed by advancing the library's
 * clock with ZRT_AdvanceTimeTick, so a test that needs them must keep advancing it until the
 * awaited event shows.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "http/Client/MimeStreamParser.h"
#include "runtime/Clock.h"
#include "tests/crypto/TlsFixture.h"
#include "tests/http/HttpBackEnd.h"
#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Files.h"

namespace Testing {
namespace {

class ClientParts : public ::testing::Test {
protected:
    struct Sent {
        std::string name;
        std::string fileName;
        std::string content;
    };

    std::string Form(const std::vector<Sent>& parts, bool withLengths = true) const
    {
        // The boundary is read back from the client, so its parts have to be set before Form is
        // called. The comparison below also fails if anything follows the boundary in the header.
        const std::string type = client.RequestHeader("Content-Type");
        const std::string boundary = type.substr(type.find('=') + 1);
        EXPECT_EQ(type, "multipart/form-data; boundary=" + boundary);
        EXPECT_EQ(boundary.size(), 36u);
        std::string form;
        for (const Sent& part : parts) {
            form += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"; filename=\"" +
                    part.fileName + "\"\r\nContent-Type: image/jpeg\r\n" +
                    (withLengths ? "Content-Length: " + std::to_string(part.content.size()) + "\r\n" : "") + "\r\n" +
                    part.content + "\r\n";
        }
        return form + "--" + boundary + "--\r\n";
    }

    RunningHttp http;
    HttpBackEnd server;
    HttpClient client;
};

TEST_F(ClientParts, ArriveWholeInEveryPass)
{
    const std::string file = RandomBytes(1200000, 1);
    const std::string memory = RandomBytes(600000, 2);
    WriteFile("big.jpg", file);
    WriteFile("empty.jpg", "");
    // Directories are dropped from the file name that is sent, with forward as well as backward
    // slashes.
    NET_PELLAM_MIME_UNIT parts[] = {Part("f", "./big.jpg"), Part("m", "c:\\dir\\m.jpg", memory),
                                    Part("e", "empty.jpg")};
    ASSERT_EQ(client.SetRecords(ENUM_HTTP_MIME_BODY, parts, 3), 0u);
    // Setting the parts writes the size of the file back into the caller's record.
    EXPECT_EQ(parts[0].dwContentLen, file.size());
    const std::vector<Sent> sent = {{"f", "big.jpg", file}, {"m", "m.jpg", memory}, {"e", "empty.jpg", ""}};

    client.SetUser("user", "pass");
    // One Post has to send the whole form three times: the first connection is dropped without a
    // reply, the next request is challenged, and the one with credentials is accepted. The file
    // must be read from its start each time.
    server.SetScript([](const BackEndRequest& request) -> BackEndReply {
        if (request.connection == 0) {
            return {"", true};
        }
        return request.Has("Authorization") ? HttpReply(200) : HttpReply(401, "", "WWW-Authenticate: Basic\r\n");
    });
    EXPECT_EQ(client.Post(server.Url()), Outcome{200});
    for (const char* pass : {"dropped", "challenged", "accepted"}) {
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
        EXPECT_TRUE(server.Next().body == Form(sent)) << pass;
    }

    client.Set(ENUM_HTTP_MIME_WITHOUT_CONTENT_LENGTH);
    EXPECT_EQ(client.Post(server.Url()), Outcome{200});
    EXPECT_TRUE(server.Next().body == Form(sent, false));

    // Setting an empty body removes the form and the headers that came with it.
    client.Set(ENUM_HTTP_MIME_BODY);
    EXPECT_EQ(client.Post(server.Url()), Outcome{200});
    const BackEndRequest bare = server.Next();
    EXPECT_FALSE(bare.Has("Content-Type") || bare.Has("Content-Length"));
}

TEST_F(ClientParts, MayEndAnywhereNearTheEndOfAPiece)
{
    const std::string content = RandomBytes(512001);
    client.SetNumber(ENUM_HTTP_SEND_TIMEOUT, 5000);
    // A part of 100000 bytes is set just to learn the boundary and the length of the part's head.
    // Its size has six digits, like the sizes tried below, so the head is equally long.
    client.SetParts({Part("m", "m", std::string_view(content).substr(0, 100000))});
    const size_t headLen = Form({{"m", "m", content}}).find("\r\n\r\n") + 4;
    // In the first three sizes head and content together end at 511998, 511999 and 512000 bytes.
    // The line end after the content then falls just before, across and just after the 512000
    // mark. The last two sizes put the content alone on either side of that mark.
    for (const size_t size : {511998 - headLen, 511999 - headLen, 512000 - headLen, size_t{511999}, size_t{512001}}) {
        client.SetParts({Part("m", "m", std::string_view(content).substr(0, size))});
        EXPECT_EQ(client.Post(server.Url()), Outcome{200});
        EXPECT_TRUE(server.Next().body == Form({{"m", "m", content.substr(0, size)}})) << size;
    }
}

TEST_F(ClientParts, ThatCannotBeSentFailAndLeaveTheClientUsable)
{
    NET_PELLAM_MIME_UNIT huge = Part("h", "h", "x");
    // Just one byte stands behind this claimed length of nearly 2 GiB.
    huge.dwContentLen = 0x7FFFFFF0;
    // 577 bytes are one more than a record of 576, and 257 whole records are too many.
    EXPECT_EQ(client.Set(ENUM_HTTP_MIME_BODY, std::string(577, '\0')), 17u);
    EXPECT_EQ(client.Set(ENUM_HTTP_MIME_BODY, std::string(576 * 257, '\0')), 17u);
    EXPECT_EQ(client.SetParts({Part("a\r\nb", "x", "x")}), 17u);
    EXPECT_EQ(client.SetParts({huge}), 35u);
    EXPECT_EQ(client.SetParts({Part("a", "x", "x")}), 0u);
    // A refused form also discards the valid one set just before: the Content-Type is gone, and
    // the Post after it succeeds without a form.
    EXPECT_EQ(client.SetParts({Part("f", "missing")}), 35u);
    EXPECT_EQ(client.RequestHeader("Content-Type"), "error 17");
    EXPECT_EQ(client.Post(server.Url()), Outcome{200});

    NET_PELLAM_MIME_UNIT hollow = Part("n", "n");
    // A part in memory without content is noticed by the exchange, not by the setter.
    hollow.byFromFile = 0;
    client.SetParts({hollow});
    EXPECT_EQ(client.Post(server.Url()), Error(17));

    WriteFile("f", "12345");
    client.SetParts({Part("f", "f")});
    // The file's size is fixed when the part is set, but its content is read when it is sent.
    // Growing from 5 to 6 bytes or vanishing therefore fails the exchange, while other content of
    // the same 5 bytes goes through.
    WriteFile("f", "123456");
    EXPECT_EQ(client.Post(server.Url()), Error(35));
    std::filesystem::remove("f");
    EXPECT_EQ(client.Post(server.Url()), Error(35));
    WriteFile("f", "54321");
    EXPECT_EQ(client.Post(server.Url()), Outcome{200});
}

TEST_F(ClientParts, OutlastAServersPausesButGiveWayToDestroy)
{
    constexpr DWORD kSlice = 5000;
    const std::string content = RandomBytes(16 << 20);
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        const HttpClient sender;
        sender.SetNumber(ENUM_HTTP_SEND_TIMEOUT, 0x7FFFFFFF);
        sender.SetParts({Part("m", "m", content)});
        const Socket listener = Socket::Listen();
        const std::string url = (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(listener.Port());
        const auto post = [&] { return std::async(std::launch::async, [&] { return sender.Post(url + "/"); }); };

        auto outcome = post();
        const TlsEnd peer = {listener.Accept(), NewTlsServer()};
        ASSERT_TRUE(!tls || peer.AcceptOnSocket());
        const auto receive = [&](size_t count) { return tls ? peer.Receive(count) : peer.socket.Receive(count); };
        // Reads byte by byte so that nothing after the end mark is swallowed; an empty read, as
        // after a close, stops it too.
        const auto receiveThrough = [&](const std::string& end) {
            std::string bytes;
            for (std::string next = "?"; !next.empty() && bytes.find(end) == std::string::npos; bytes += next) {
                next = receive(1);
            }
        };
        // The first blank line ends the request head, the second the head of the part. What
        // follows is the content.
        receiveThrough("\r\n\r\n");
        receiveThrough("\r\n\r\n");
        // Nothing is read during these pauses, so with 16 MiB to send the client stalls. The short
        // sleep gives it time to get stuck before the clock jumps by a slice.
        for (int pause = 0; pause < 3; ++pause) {
            std::this_thread::sleep_for(Duration(100));
            ZRT_AdvanceTimeTick(kSlice);
        }
        EXPECT_TRUE(receive(content.size()) == content);
        receiveThrough("--\r\n");
        EXPECT_TRUE(tls ? peer.Send(HttpReply(200)) : peer.socket.Send(HttpReply(200)));
        EXPECT_EQ(outcome.get(), Outcome{200});
        if (!tls) {
            continue;  // a plain send sits its slice out in real time
        }

        // No new Accept is needed, because the second Post uses the TLS connection that is still
        // open.
        outcome = post();
        receiveThrough("\r\n\r\n");
        std::this_thread::sleep_for(Duration(100));
        // Destroy runs on its own thread, since this one has to keep moving the clock until the
        // stalled sender lets go.
        auto destroyed = std::async(std::launch::async, NET_HTTPCLIENT_Destroy, sender.handle);
        EXPECT_TRUE(WaitUntil([&] {
            ZRT_AdvanceTimeTick(kSlice);
            return destroyed.wait_for(Duration(0)) == std::future_status::ready;
        }));
        EXPECT_NE(outcome.get().error, 0u);
    }
}

// The parts as "name|type|content", or "failed".
std::vector<std::string> CutIntoParts(const std::string& stream, size_t step)
{
    using Result = Pellam::CMimeStreamParser::Result;
    Pellam::CMimeStreamParser parser(0, "B");
    std::vector<std::string> parts;
    // A step of 1 feeds the stream byte by byte, the stream's own size feeds it in one go. A step
    // of 0 would not end.
    for (size_t at = 0; at < stream.size(); at += step) {
        parser.Append(stream.substr(at, step));
        NET_PELLAM_MIME_INFO info;
        // One Append can complete several parts, so Next is called until it asks for more.
        for (Result result; (result = parser.Next(info)) != Result::NeedMore;) {
            if (result == Result::Failed) {
                return {"failed"};
            }
            // The content is copied out at once, before the parser is called again.
            parts.push_back(std::string(info.szName) + "|" + info.szContentType + "|" +
                            std::string(info.pContent, info.pContent + info.dwContentLen));
        }
    }
    return parts;
}

TEST(MimeStream, IsCutIntoPartsHoweverItArrives)
{
    const RunningHttp http;
    // A part without Content-Length runs up to the next boundary line.
    const std::string named = "--B\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n";
    const auto sized = [](const std::string& content) {
        return "--B\r\nContent-Type: t\r\nContent-Length: " + std::to_string(content.size()) + "\r\n\r\n" + content;
    };
    // In the first case "--Bx" is content, because more than the boundary stands on its line, and
    // the preamble is dropped. In the second a part consists of a boundary line, which its
    // Content-Length keeps from being taken for a real one. A part without a blank line after its
    // headers fails the stream.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"preamble" + named + "--Bx\r\n" + named + "last\r\n--B--\r\n", {"n||--Bx\r\n", "n||last\r\n"}},
        {sized("one") + "\r\n" + sized("--B\r\n") + "\r\n" + sized("end"), {"|t|one\r\n", "|t|--B\r\n", "|t|end"}},
        {sized("one") + "\r\n" + named + "two\r\n--B--", {"|t|one\r\n", "n||two\r\n"}},
        {"--B\r\nno blank line\r\n--B\r\n", {"failed"}},
    };
    for (const auto& [stream, parts] : cases) {
        EXPECT_EQ(CutIntoParts(stream, 1), parts);
        EXPECT_EQ(CutIntoParts(stream, stream.size()), parts);
    }
}

class ClientStream : public ::testing::Test {
protected:
    static void OnData(void* pData, DWORD dwLen, DWORD dwStatus, void* pUserData)
    {
        auto& self = *static_cast<ClientStream*>(pUserData);
        std::string data(static_cast<char*>(pData), static_cast<char*>(pData) + dwLen);
        // A part is told from plain data by its length alone, so plain data in these tests must
        // not be exactly as long as the record.
        if (dwLen == sizeof(NET_PELLAM_MIME_INFO)) {
            const auto& part = *static_cast<NET_PELLAM_MIME_INFO*>(pData);
            data = "part " + std::string(part.pContent, part.pContent + part.dwContentLen);
        }
        self.events.Push(dwStatus == 0 ? data : "status " + std::to_string(dwStatus));
    }

    NET_PELLAM_HTTP_EXCHANGE Record(BYTE byNoRecvThread = 0)
    {
        NET_PELLAM_HTTP_EXCHANGE record = {};
        record.fnDataCB = OnData;
        record.pUserData = this;
        record.byNoRecvThread = byNoRecvThread;
        return record;
    }

    // Runs an exchange whose reply begins with these bytes, and gives the server's end.
    Socket Open(const std::string& start)
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
        // The exchange runs on another thread because this one plays the server. It returns once
        // the head has arrived, while the body goes on streaming to the callback.
        auto outcome = std::async(std::launch::async, [&] { return client.Exchange(url, Record()); });
        Socket peer = listener.Accept();
        peer.ReceiveThrough("\r\n\r\n");
        peer.Send("HTTP/1.1 200 OK\r\n" + start);
        EXPECT_EQ(outcome.get(), Outcome{200});
        return peer;
    }

    std::string Next() { return events.Pop().value_or("nothing"); }

    RunningHttp http;
    const Socket listener = Socket::Listen();
    Mailbox<std::string> events;
    // Declared after the mailbox and so destroyed before it, since its callback pushes into the
    // mailbox.
    HttpClient client;
};

TEST_F(ClientStream, DeliversPartsAndThenItsEnd)
{
    // The boundary line at the end completes the first part, so it is delivered before the peer
    // sends anything more.
    Socket peer = Open("Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nA: b\r\n\r\none\r\n--B\r\n");
    EXPECT_EQ(Next(), "part one\r\n");
    peer.Send("A: b\r\n\r\ntwo\r\n--B--\r\n");
    peer.Close();
    EXPECT_EQ(Next(), "part two\r\n");
    EXPECT_EQ(Next(), "status 73");

    // A multipart reply without a boundary cannot be cut, so the stream ends with 11 and the
    // client closes the connection.
    peer = Open("Content-Type: multipart/mixed\r\n\r\n");
    EXPECT_EQ(Next(), "status 11");
    EXPECT_TRUE(peer.WaitForClose());
}

TEST_F(ClientStream, EndsQuietlyAtTheNextExchangeAndAtDestroy)
{
    // An hour's timeout keeps "status 10" events out of the mailbox, so the final count of 0
    // proves that both ends were silent.
    client.SetNumber(ENUM_HTTP_RECV_TIMEOUT, 3600000);
    const Socket first = Open("\r\nwith the head");
    EXPECT_EQ(Next(), "with the head");
    const Socket second = Open("\r\n");
    EXPECT_TRUE(first.WaitForClose());
    second.Send("later");
    EXPECT_EQ(Next(), "later");
    EXPECT_TRUE(NET_HTTPCLIENT_Destroy(client.handle));
    EXPECT_TRUE(second.WaitForClose());
    EXPECT_EQ(events.Size(), 0u);
}

TEST_F(ClientStream, EndsAfterSevenSilentWindowsInARow)
{
    const Socket peer = Open("\r\n");
    const auto passWindow = [&] {
        // Moves the clock on in steps of 5 seconds until the callback has reported something.
        EXPECT_TRUE(WaitUntil([&] {
            ZRT_AdvanceTimeTick(5000);
            return events.Size() > 0;
        }));
        return Next();
    };
    EXPECT_EQ(passWindow(), "status 10");
    peer.Send("alive");
    // Further "status 10" events may have been queued ahead of the data while the clock was
    // moving.
    while (Next() != "alive") {
    }
    // At least one silent window came before "alive". Had it not been forgotten, the stream would
    // end before all seven of these were reported.
    for (int window = 0; window < 7; ++window) {
        EXPECT_EQ(passWindow(), "status 10");
    }
    EXPECT_TRUE(peer.WaitForClose());
    // The end after the seventh window comes without an event of its own.
    EXPECT_EQ(events.Size(), 0u);
}

TEST_F(ClientStream, ShowsTheCallbackNothingOfAChallenge)
{
    HttpBackEnd server([](const BackEndRequest& request) {
        return request.Has("Authorization") ? HttpReply(200, "real")
                                            : HttpReply(401, "?", "WWW-Authenticate: Basic\r\n");
    });
    for (const BYTE byNoRecvThread : {1, 0}) {
        const HttpClient fresh;
        fresh.SetUser("user", "pass");
        // With byNoRecvThread set, the body comes back from the exchange and also goes to the
        // callback; otherwise just the callback gets it. In both cases the first event is "real"
        // and not the "?" of the 401.
        EXPECT_EQ(fresh.Exchange(server.Url(), Record(byNoRecvThread)), (Outcome{200, byNoRecvThread ? "real" : ""}));
        EXPECT_EQ(Next(), "real");
    }
}

}  // namespace
}  // namespace Testing
