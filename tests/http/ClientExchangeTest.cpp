/*
 * Runs a client against scripted loopback servers and compares the exact request bytes and the
 * outcome, which is either status and body or an error number. A test sets the reply with Answer
 * or a script, lets the client run an exchange, and then takes the recorded requests with Next in
 * the order they arrived. Settings and the open connection stay with the client from one exchange
 * to the next, so the steps inside a test depend on their order. Where a peer has to stall or stay
 * silent at a chosen moment, a bare listening socket plays the server.
 */
#include <gtest/gtest.h>

#include <future>

#include "tests/http/HttpBackEnd.h"
#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/Bytes.h"

namespace Testing {
namespace {

class ClientExchange : public ::testing::Test {
protected:
    // Declared first, so it is set up before the server and the client and torn down after both.
    RunningHttp http;
    HttpBackEnd server;
    HttpClient client;
};

// Adds no sizes or line ends of its own, which lets a caller pass broken chunk coding too.
std::string Chunked(const std::string& coded)
{
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + coded;
}

TEST_F(ClientExchange, SendsItsHeadersInOrderOverOneConnection)
{
    // Setting a name again replaces the value in its old place, and an empty value removes the
    // header. Names count as a whole: "Token" must not hit "X-Token", and "Hostname" must not
    // stand in for "Host".
    client.SetHeader("X-Token", "old");
    client.SetHeader("Token", "short");
    client.SetHeader("Gone", "soon");
    client.SetHeader("Hostname", "not the host");
    client.SetHeader("X-Token", "new");
    client.SetHeader("Gone", {});
    client.Set(ENUM_HTTP_BODY, R"({"a":1})");
    server.Answer(HttpReply(201, "made", "ETag: 7\r\n"));

    // Before the first exchange there is no reply to look into, which gives 12; after it an absent
    // header gives 17.
    EXPECT_EQ(client.ReplyHeader("ETag"), "error 12");
    EXPECT_EQ(client.Post(server.Url("/a?b=c d")), (Outcome{201, "made"}));
    const BackEndRequest request = server.Next();
    EXPECT_EQ(request.head,
              "POST /a?b=c%20d HTTP/1.1\r\nAccept-Encoding: gzip\r\nX-Token: new\r\nToken: short\r\n"
              "Hostname: not the host\r\nContent-Type: application/json\r\nContent-Length: 7\r\nHost: " +
                  server.HostPart() + "\r\n\r\n");
    EXPECT_EQ(request.body, R"({"a":1})");
    EXPECT_EQ(client.ReplyHeader("etag"), "7");
    EXPECT_EQ(client.Query(ENUM_HTTP_REPLY_PARAM, "ETag", 1), "error 43");
    EXPECT_EQ(client.ReplyHeader("Absent"), "error 17");
    EXPECT_EQ(client.RequestHeader("Content"), "error 17");
    // For the five characters of "short" a size of 6 is refused and 7 is enough.
    EXPECT_EQ(client.Query(ENUM_HTTP_REQ_PARAM, "Token", 6), "error 43");
    EXPECT_EQ(client.Query(ENUM_HTTP_REQ_PARAM, "Token", 7), "short");

    // Clearing the body also removes its Content-Length, as the second request shows.
    client.Set(ENUM_HTTP_BODY);
    server.Answer(HttpReply(200));
    NET_PELLAM_HTTP_EXCHANGE record = {};
    record.byMethod = ENUM_HTTP_METHOD_DELETE;
    record.byNeedUrlEncode = record.byReadLock = 1;
    // The percent sign already in the path must not be escaped again, which would give /a%252Fb.
    EXPECT_EQ(client.Exchange(server.Url("/a%2Fb"), record), Outcome{200});
    const BackEndRequest second = server.Next();
    EXPECT_EQ(second.Line(), "DELETE /a%2Fb HTTP/1.1");
    EXPECT_FALSE(second.Has("Content-Length"));
    EXPECT_EQ(second.connection, 0);

    // A Content-Type set by hand stays, although the body starts with a brace like the JSON above.
    client.SetHeader("Content-Type", "application/x-www-form-urlencoded");
    client.Set(ENUM_HTTP_BODY, "{a=1}");
    EXPECT_EQ(client.RequestHeader("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(client.RequestHeader("Content-Length"), "5");
}

TEST_F(ClientExchange, RefusesBadSettings)
{
    const NET_PELLAM_HTTP_CERTIFICATE withoutFiles = {1, {}, nullptr, nullptr, nullptr, {}};
    EXPECT_EQ(client.SetRecords(ENUM_HTTP_CERTIFICATE, &withoutFiles), 17u);
    EXPECT_EQ(client.SetNumber(ENUM_HTTP_VER, 2), 17u);
    EXPECT_EQ(client.SetNumber(ENUM_HTTP_AUTHEN, 5), 17u);
    EXPECT_EQ(client.SetNumber(ENUM_HTTP_RECV_BODY_SIZE, 0x20000001), 17u);
    EXPECT_EQ(client.SetNumber(ENUM_HTTP_REQ_PARAM, 0), 17u);
    // Two bytes are not the size of a DWORD, so they cannot be a timeout.
    EXPECT_EQ(client.Set(ENUM_HTTP_SEND_TIMEOUT, "ab"), 17u);
    EXPECT_EQ(client.Set(ENUM_HTTP_ALPN_PROTO, std::string(256, 'a')), 17u);
    EXPECT_EQ(client.Set(ENUM_HTTP_LOCAL_IP, std::string(128, '1')), 17u);
    EXPECT_EQ(client.SetUser(std::string(481, 'u'), "p"), 17u);
    // A line break in either the value or the name would let a caller smuggle in another header
    // line.
    EXPECT_EQ(client.SetHeader("A", "b\r\nInjected: c"), 17u);
    EXPECT_EQ(client.SetHeader("A\r\nInjected", "c"), 17u);
    EXPECT_EQ(client.SetHeader("A", std::string(4090, 'v')), 43u);

    // Fourteen more headers fill the table. After that a fifteenth is refused, and so is the
    // exchange itself, because it has to add Host.
    for (int i = 1; i < 15; ++i) {
        EXPECT_EQ(client.SetHeader("H" + std::to_string(i), "v"), 0u);
    }
    EXPECT_EQ(client.SetHeader("H15", "v"), 43u);
    EXPECT_EQ(client.Get(server.Url()), Error(43)) << "no room for Host";

    ASSERT_TRUE(NET_HTTPCLIENT_Destroy(client.handle));
    // On a destroyed handle a setting gives 12 but an exchange gives 17.
    EXPECT_EQ(client.SetHeader("A", "b"), 12u);
    EXPECT_EQ(client.Get(server.Url()), Error(17));
}

TEST_F(ClientExchange, RefusesBadUrlsBeforeConnecting)
{
    // Port 65536 + p would become p again if cut to 16 bits and would reach the real server, so
    // the range has to be checked before narrowing. The 700 spaces fit as they stand but grow to
    // 2100 characters once each is written as %20, which gives 43 instead of 17.
    const std::pair<std::string, DWORD> cases[] = {
        {"ftp://" + server.HostPart() + "/", 17},
        {"http", 17},
        {server.Url(""), 17},
        {server.Url("/a\r\nInjected: b"), 17},
        {"http://127.0.0.1:" + std::to_string(65536 + server.Port()) + "/", 17},
        {"http://" + std::string(48, 'a') + "/", 17},
        {"http://]/", 17},
        {server.Url("/" + std::string(2048, 'a')), 17},
        {server.Url("/" + std::string(700, ' ')), 43},
    };
    for (const auto& [url, error] : cases) {
        EXPECT_EQ(client.Get(url), Error(error)) << url.substr(0, 60);
    }
    EXPECT_EQ(client.Send(4, server.Url()), Error(17));
    // Shows that the URLs and the unknown method were turned down without a connection. The line
    // after it uses a well-formed URL with no listener behind it, which fails in connecting
    // instead.
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(FreePort()) + "/"), Error(7));
}

TEST_F(ClientExchange, FollowsTheUrlToAnotherServer)
{
    // Uses IPv6 where the machine can listen on it, and otherwise falls back to IPv4.
    HttpBackEnd other(HttpBackEnd::Always(HttpReply(200, "other")),
                      Socket::Listen(0, kLoopback6) ? kLoopback6 : kLoopback);
    EXPECT_EQ(client.Get(server.Url()), Outcome{200});
    EXPECT_EQ(client.Get(other.Url()), (Outcome{200, "other"}));
    EXPECT_EQ(server.Next().Header("Host"), server.HostPart());
    EXPECT_EQ(other.Next().Header("Host"), other.HostPart());

    // A Host header set by the caller, in whatever case, takes the place of the automatic one and
    // keeps its position among the set headers.
    client.SetHeader("host", "chosen");
    EXPECT_EQ(client.Get(server.Url()), Outcome{200});
    EXPECT_EQ(server.Next().head, "GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\nhost: chosen\r\n\r\n");

    client.SetNumber(ENUM_HTTP_CONNECT_TIMEOUT, 300);
    // The client still holds a plain connection to this very host and port. Reusing it for an
    // https URL would send the request unencrypted; the back end does not speak TLS, so the
    // exchange has to fail.
    EXPECT_NE(client.Get("https://" + server.HostPart() + "/secret").error, 0u);
    EXPECT_EQ(server.Waiting(), 0u) << "sent in the clear";
}

TEST_F(ClientExchange, ReadsEveryFramingAndSurvivesEveryLie)
{
    const std::string big = RandomBytes(300000);
    const std::string gzip = "Content-Encoding: GZip\r\n";
    const std::string packed = FromHex("1f8b0800000000000003 cb48cdc9c90700 86a61036 05000000");
    // A reply head used as a body: its close and its length of 1 must not be taken for those of
    // the real head.
    const std::string lookalike = "HTTP/1.0\r\nConnection: close\r\nContent-Length: 1\r\n\r\n";
    // The length past 32 bits is 2^32 + 1, which cut to 32 bits would be 1 and match the single
    // byte that follows. In the chunked case the first chunk holds the five bytes of an end
    // marker, and 493e0 is 300000 in hex. The second "no length" case comes after the HTTP/1.0 one
    // and would fail if that verdict stuck to the client. The shortened gzip body has a correct
    // Content-Length, so the error comes from unpacking and not from framing.
    const struct {
        const char* name;
        BackEndReply reply;
        Outcome expected;
    } cases[] = {
        {"long", HttpReply(200, big), {200, big}},
        {"body that looks like a head", HttpReply(404, lookalike), {404, lookalike}},
        {"chunks", Chunked("5\r\n0\r\n\r\n\r\n493e0\r\n" + big + "\r\n0\r\n\r\n"), {200, "0\r\n\r\n" + big}},
        {"gzip", HttpReply(200, packed, gzip), {200, "hello"}},
        {"until the close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, true}, {200, big}},
        {"no content", "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", {204}},
        {"no length", "HTTP/1.1 200 OK\r\n\r\n" + std::string(9000, 'x'), {200}},
        {"HTTP/1.0 without length", "HTTP/1.0 200 OK\r\n\r\n", Error(11)},
        {"no length after HTTP/1.0", "HTTP/1.1 200 OK\r\n\r\n", {200}},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", Error(11)},
        {"length past 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967297\r\n\r\nx", Error(43)},
        {"more than announced", HttpReply(200, "a") + "b", Error(11)},
        {"less than announced", {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", true}, Error(73)},
        {"endless head", "HTTP/1.1 200 OK\r\nA: " + std::string(5200, 'a'), Error(43)},
        {"chunk longer than its size", Chunked("2\r\nxyz\r\n0\r\n\r\n"), Error(11)},
        {"no chunk size", Chunked("zz\r\n0\r\n\r\n"), Error(11)},
        {"gzip cut short", HttpReply(200, packed.substr(0, 15), gzip), Error(11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Answer(c.reply);
        EXPECT_EQ(client.Get(server.Url()), c.expected);
        // An ordinary exchange after each case shows that no leftover bytes, such as the 9000
        // without a length, are read as the next reply.
        server.Answer(HttpReply(200, "next"));
        EXPECT_EQ(client.Get(server.Url()), (Outcome{200, "next"}));
    }
}

TEST_F(ClientExchange, TheBodyLimitCanBeRaisedButNotLowered)
{
    // The server announces a length and closes without sending the body, so no large transfer is
    // needed: 73 means that the length was let through, 43 that it was refused.
    const auto announce = [&](DWORD length) {
        server.Answer({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n", true});
        return client.Get(server.Url()).error;
    };
    // Asking for 4 KiB leaves the limit at 64 MiB: 0x4000000 still passes and one byte more does
    // not.
    client.SetNumber(ENUM_HTTP_RECV_BODY_SIZE, 0x1000);
    EXPECT_EQ(announce(0x4000000), 73u);
    EXPECT_EQ(announce(0x4000001), 43u);
    client.SetNumber(ENUM_HTTP_RECV_BODY_SIZE, 0x4000001);
    EXPECT_EQ(announce(0x4000001), 73u);
}

TEST_F(ClientExchange, RepeatsOnceAfterABrokenConnectionButNotAfterATimeOut)
{
    // The server closes after each reply without announcing it. The second Put therefore meets a
    // dead connection and has to be repeated on a new one, body included.
    server.SetScript([](const BackEndRequest& request) { return BackEndReply(HttpReply(200, request.body), true); });
    EXPECT_EQ(client.Put(server.Url(), "first"), (Outcome{200, "first"}));
    EXPECT_EQ(client.Put(server.Url(), "second"), (Outcome{200, "second"}));

    HttpBackEnd rude(HttpBackEnd::Always({"", true}));
    EXPECT_EQ(client.Get(rude.Url()), Error(73));
    // One attempt and one repetition, then the error goes to the caller.
    EXPECT_EQ(rude.Connections(), 2);

    client.SetNumber(ENUM_HTTP_RECV_TIMEOUT_WITHOUT_COREBASE, 100);
    // Silence before the head, after 45 bytes of a reply, and inside a chunk. The single
    // connection shows that a request which timed out is not sent twice.
    for (const std::string& start : {std::string(), HttpReply(200, "abc").substr(0, 45), Chunked("5\r\nab")}) {
        HttpBackEnd silent(HttpBackEnd::Always(start));
        EXPECT_EQ(client.Get(silent.Url()), Error(10));
        EXPECT_EQ(silent.Next().connection, 0);
        EXPECT_EQ(silent.Connections(), 1);
    }
}

TEST_F(ClientExchange, FailsWithASendErrorWhenTheServerStopsReading)
{
    // Nobody accepts or reads here. The kernel still completes the connection, and 32 MiB are more
    // than the socket buffers take, so sending stalls until its timeout.
    const Socket listener = Socket::Listen();
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
    const std::string body = RandomBytes(32 << 20);
    client.SetNumber(ENUM_HTTP_SEND_TIMEOUT, 200);
    EXPECT_EQ(client.Put(url, body), Error(8));

    // The same stall again with the body sent as a form part.
    client.SetParts({Part("m", "m", body)});
    EXPECT_EQ(client.Post(url), Error(8));
}

TEST_F(ClientExchange, DestroyCutsAnExchangeShort)
{
    server.Answer({});
    client.SetNumber(ENUM_HTTP_RECV_TIMEOUT, 3600000);
    auto outcome = std::async(std::launch::async, [&] { return client.Get(server.Url()); });
    // Waiting for the request to arrive makes sure that the client is already waiting for the
    // reply when Destroy is called. With a receive timeout of an hour, just Destroy can end the
    // wait in time.
    ASSERT_EQ(server.Next().connection, 0);
    EXPECT_TRUE(NET_HTTPCLIENT_Destroy(client.handle));
    EXPECT_EQ(outcome.get(), Error(12));
}

TEST_F(ClientExchange, VerifiesOurOwnTlsListenerOnceAskedTo)
{
    // The listener's parameters keep pointers into these two strings, so they are declared before
    // it and outlive it.
    const std::string certificate = CertificateFile("foreign");
    const std::string key = KeyFile("foreign");
    HttpListener listener(EchoAndClose);
    listener.UseTls();
    listener.param.pUserCertificateFile = certificate.c_str();
    listener.param.pUserPrivateKeyFile = key.c_str();
    ASSERT_TRUE(listener.Start());
    const std::string body = RandomBytes(700000);
    EXPECT_EQ(client.Put(listener.Url("/"), body), (Outcome{200, body}));

    client.Verify();
    EXPECT_EQ(client.Get(listener.Url("/")), Error(159)) << "the unverified connection was used again";
}

TEST(ClientLifetime, TheLastFiniTakesTheClientsWithIt)
{
    EXPECT_EQ(NET_HTTPCLIENT_Create(), -1);
    // Held in an optional so that the test can stop the library while the client object is still
    // in scope.
    std::optional<RunningHttp> http(std::in_place);
    const Socket listener = Socket::Listen();
    const HttpClient client;
    auto outcome = std::async(std::launch::async, [&] {
        NET_PELLAM_HTTP_EXCHANGE record = {};
        const std::string url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/";
        record.lpReqUrl = url.c_str();
        // The exchange is expected to reach the listener although this length is 1, so the URL is
        // not cut to it.
        record.dwReqUrlLen = 1;
        return NET_HTTPCLIENT_ShortLinkExchange(client.handle, &record);
    });
    const Socket peer = listener.Accept();
    peer.ReceiveThrough("\r\n\r\n");
    peer.Send(HttpReply(200));
    EXPECT_TRUE(outcome.get());
    http.reset();
    EXPECT_TRUE(peer.WaitForClose());
}

}  // namespace
}  // namespace Testing
