/*
 * Runs the HTTP server library against real sockets and TLS clients and checks the bytes a peer
 * gets, the messages a listener reports and the error numbers the calls leave. A test brings the
 * library up, starts an HttpListener and connects peers; the listener's handler answers inside the
 * report, or the test takes the message with Next and answers from its own thread. The connection
 * count and the last alert read are shared by the whole process, so tests poll the first and reset
 * the second. Library, listener and peer must be set up in that order.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "http/Server/HttpServerCall.h"
#include "http/Server/HttpServerMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "runtime/Clock.h"
#include "tests/core/LogFixture.h"
#include "tests/crypto/TlsFixture.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/Bytes.h"

using namespace Testing;
using testing::HasSubstr;

namespace {

// EchoAndClose answers a request without a body with its URL, so the reply expected for this one
// is Ok("/a"). With HTTP/1.1 and no Connection line it leaves the connection open.
constexpr char kGet[] = "GET /a HTTP/1.1\r\n\r\n";

// Ten ticks of a test's listener.
constexpr Duration kQuiet(100);

// An hour in milliseconds. As a timer interval it keeps ticks out of a test, unless the test moves
// the clock itself with ZRT_AdvanceTimeTick.
constexpr DWORD kHour = 3600000;

// Builds the exact bytes of a plain reply, for example Content-Length: 2 for the body "/a". Tests
// compare whole replies with it, so one more header line from the server makes them fail.
std::string Ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Asks for as many bytes as the expected reply has. Surplus bytes go unnoticed here and spoil the
// next exchange on the same connection.
bool Exchange(const Socket& peer, const std::string& request, const std::string& reply)
{
    return peer.Send(request) && peer.Receive(reply.size()) == reply;
}

// Counts the connections of all listeners together. Slots are freed on other threads, so tests
// wait for a value with WaitUntil where it may still change.
DWORD Connections()
{
    return Pellam::GetUtilsGlobalCtrl()->GetHttpServerMgr()->GetCurrNum();
}

// The level and description of the last alert that a client of the test read: a warning that it may not renegotiate.
constexpr int kNoRenegotiationWarning = 0x164;
// Global because the callback that fills it gets no context pointer. Zero means that no alert has
// been read since the last reset.
std::atomic<int> g_alertRead{0};

// The SSL library calls this for handshake states and for alerts in both directions, so everything
// but a received alert has to be filtered out.
void NoteAlert(const Ostrel::SSL* /*ssl*/, int where, int value)
{
    constexpr int kReadAlert = 0x4004;
    // Both bits must be set: 0x4000 marks an alert and 0x0004 reading. An alert that was written
    // comes as 0x4008, shares only the first bit and is passed over.
    if ((where & kReadAlert) == kReadAlert) {
        // The level is in the high byte and the description in the low one: 0x164 is level 1, a
        // warning, with description 100.
        g_alertRead = value;
    }
}

// The error of a call that failed, and 0 for one that did not.
DWORD ErrorOf(bool bSucceeded)
{
    // The tested call is the argument and has finished before this runs, so the error read is the
    // one it left. Calls that return a number are passed as a comparison with 0.
    return bSucceeded ? 0 : NET_PELLAM_GetLastError();
}

TEST(HttpLibrary, ServesFromTheFirstInitToTheLastFini)
{
    HttpListener settings(EchoAndClose);
    // Before the first Init, starting a listener, creating one directly and setting the log all
    // fail with error 3.
    EXPECT_EQ(ErrorOf(settings.Start()), 3u);
    EXPECT_EQ(ErrorOf(NET_HTTPSERVER_CreateListen(&settings.param.struListen) >= 0), 3u);
    EXPECT_EQ(ErrorOf(NET_PELLAM_SetLogToFile(1, "log", FALSE)), 3u);

    // The second round shows that the library can be started again after it was shut down
    // completely.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(NET_PELLAM_Init());
        ASSERT_TRUE(NET_PELLAM_Init());
        ASSERT_GE(NET_HTTPSERVER_CreateListen(&settings.param.struListen), 0);
        // Takes back one of two Inits, so the listener must go on serving the peer that connects
        // next.
        ASSERT_TRUE(NET_PELLAM_Fini());
        const Socket peer = settings.Connect();
        EXPECT_TRUE(Exchange(peer, kGet, Ok("/a")));

        // The last Fini also ends the listener and its open connection, though nothing destroyed
        // the listener before.
        ASSERT_TRUE(NET_PELLAM_Fini());
        EXPECT_TRUE(peer.WaitForClose());
    }
    // The count is back at zero, so one Fini too many is an error and does not go below it.
    EXPECT_EQ(ErrorOf(NET_PELLAM_Fini()), 3u);
}

TEST(HttpLibrary, ChecksItsSettings)
{
    // The length leaves out the terminating NUL. 228 characters are the longest path accepted; 229
    // and an empty path are refused with 17.
    const auto setPath = [](size_t length) {
        return NET_PELLAM_SetSDKInitCfg(ENUM_NET_PELLAM_INIT_CFG_SSLEAY_PATH, std::string(length, 'a').c_str());
    };
    EXPECT_TRUE(setPath(228));
    EXPECT_EQ(ErrorOf(setPath(229)), 17u);
    EXPECT_EQ(ErrorOf(setPath(0)), 17u);
    EXPECT_EQ(ErrorOf(NET_PELLAM_SetSDKInitCfg(3, "a")), 17u);
    EXPECT_EQ(ErrorOf(NET_PELLAM_SetSDKInitCfg(0, nullptr)), 17u);

    // Both records are accepted, yet the sizes read 5 and 127 after each: in the second, 0 does
    // not replace the 5, and 128 is not taken over as it stands.
    for (const auto& sizes : {NET_PELLAM_THREAD_POOL_CFG{5, 127, {}}, {0, 128, {}}}) {
        EXPECT_TRUE(NET_PELLAM_SetSDKInitCfg(ENUM_NET_PELLAM_INIT_CFG_THREAD_POOL, &sizes));
        EXPECT_EQ(Pellam::GetUtilsGlobalCtrl()->GetServerPoolSize(), 5u);
        EXPECT_EQ(Pellam::GetUtilsGlobalCtrl()->GetH2PoolSize(), 127u);
    }
}

TEST(HttpListeners, RefuseBadRecords)
{
    const RunningHttp library;
    using Param = NET_PELLAM_HTTP_LISTEN_PARAM_EX;
    // One character too long for a file name. The end of the test skips the first character and
    // has the remaining 259 accepted.
    static const std::string tooLong(260, 'a');
    static NET_PELLAM_URL_FILTER filters[33] = {{"/a", 0, {}}};
    // In turn: no entries, 33 entries, two entries of which the second has no URL, and one entry
    // behind a null pointer. These tables are static so that the captureless lambdas below can
    // name them.
    static const NET_PELLAM_URL_FILTER_LIST lists[] = {
        {filters, 0, {}}, {filters, 33, {}}, {filters, 2, {}}, {nullptr, 1, {}}};
    // Each function spoils one thing in an otherwise usable record. Having no captures, they
    // convert to plain function pointers.
    void (*const damages[])(Param&) = {
        [](Param& p) { p.struListen.fnCB = nullptr; },
        [](Param& p) { p.struListen.dwMaxBodyLen = 0x4000001; },
        [](Param& p) { p.struListen.dwProtocolMode = 2; },
        [](Param& p) { p.dwSSLVersion = 7; },
        [](Param& p) { p.byHttps = 2; },
        [](Param& p) { p.byVerifyMode = 2; },
        [](Param& p) { p.pUserCertificateFile = tooLong.c_str(); },
        [](Param& p) { p.pUserPrivateKeyFile = nullptr; },
        [](Param& p) { p.pCACertificateFile = nullptr; },
        [](Param& p) { p.pURLFilterList = &lists[0]; },
        [](Param& p) { p.pURLFilterList = &lists[1]; },
        [](Param& p) { p.pURLFilterList = &lists[2]; },
        [](Param& p) { p.pURLFilterList = &lists[3]; },
    };
    EXPECT_EQ(ErrorOf(NET_HTTPSERVER_CreateListen(nullptr) >= 0), 17u);
    EXPECT_EQ(ErrorOf(NET_HTTPSERVER_CreateListenEx(nullptr) >= 0), 17u);
    HttpListener listener;
    // The record must start with TLS and verification on, because a missing CA file is refused in
    // the table but accepted below once byVerifyMode is 0.
    listener.UseTls(true);
    for (size_t i = 0; i < std::size(damages); ++i) {
        // A fresh copy each time keeps the faults apart, so error 17 can come only from the one
        // just made.
        Param param = listener.param;
        damages[i](param);
        EXPECT_EQ(ErrorOf(NET_HTTPSERVER_CreateListenEx(&param) >= 0), 17u) << i;
    }
    // None of the refused records may have left a listener behind, so there is nothing to destroy
    // at handle 0.
    EXPECT_FALSE(NET_HTTPSERVER_DestroyListen(0));

    // The file does not have to exist for the listener to start; names are checked here for their
    // length alone.
    listener.param.pUserCertificateFile = tooLong.c_str() + 1;
    listener.param.pCACertificateFile = nullptr;
    listener.param.byVerifyMode = 0;
    // A protocol list of 256 bytes is no reason to refuse the listener either.
    static const std::vector<BYTE> overlongAlpn(256, 2);
    listener.param.pAlpnProto = overlongAlpn.data();
    listener.param.dwAlpnProtoLen = static_cast<DWORD>(overlongAlpn.size());
    EXPECT_TRUE(listener.Start());
}

TEST(HttpListeners, ReportAnUnusableCertificateAndKeepNoConnection)
{
    const RunningHttp library;
    HttpListener listener;
    listener.UseTls();
    listener.param.pUserCertificateFile = "missing.pem";
    // Starting succeeds although the certificate file is missing. The failure shows up when a peer
    // connects, as a message of its own.
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    EXPECT_EQ(listener.Next().status, ENUM_HTTP_MSG_SETUP_FAILED);
    EXPECT_TRUE(peer.WaitForClose());
    // The slot is freed without the test calling Close, unlike after the ends that are left to the
    // caller.
    EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
}

TEST(HttpListeners, TakeOnlyTheirOwnConnectionsAlongAndWaitForNoHandshake)
{
    const RunningHttp library;
    // The peer of the TLS listener sends nothing, so its handshake stays pending for the whole
    // test.
    HttpListener doomed(EchoAndClose), other(EchoAndClose), secure;
    secure.UseTls();
    ASSERT_TRUE(doomed.Start() && other.Start() && secure.Start());
    const Socket lost = doomed.Connect(), kept = other.Connect(), silent = secure.Connect();
    ASSERT_TRUE(Exchange(lost, kGet, Ok("/a")) && Exchange(kept, kGet, Ok("/a")));
    // All three must be counted before one listener goes; otherwise the silent one might not have
    // been taken in yet and the checks on it would prove nothing.
    ASSERT_TRUE(WaitUntil([] { return Connections() == 3; }));

    doomed.Destroy();
    EXPECT_TRUE(lost.WaitForClose());
    // Readable would also be true for a close, so this shows that the other listener's connection
    // was left alone.
    EXPECT_FALSE(silent.Readable(Duration(0)));

    // Destroying must break off the pending handshake instead of waiting for the peer. The 20
    // seconds are a generous bound for a slow machine.
    const auto start = std::chrono::steady_clock::now();
    secure.Destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(silent.WaitForClose());
    EXPECT_TRUE(Exchange(kept, kGet, Ok("/a")));
}

// Runs with the asynchronous queue and with a receive thread for each connection, which report ends differently.
class HttpServer : public testing::TestWithParam<bool> {
    // As a member of the fixture it exists before the test body runs and outlives the listeners
    // declared there, so the library is still up when they are destroyed.
    const RunningHttp m_library{GetParam()};
};

// The parameter's name is appended to the test's, so a failure tells which of the two ways of
// receiving it came from.
INSTANTIATE_TEST_SUITE_P(, HttpServer, testing::Bool(),
                         [](const auto& test) { return test.param ? "Queue" : "Threads"; });

TEST_P(HttpServer, AnswersRequestAfterRequestOnOneConnection)
{
    HttpListener listener(EchoAndClose);
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    // The sizes go down and up again on one connection, so that what a large body leaves behind
    // would show in the next reply.
    for (const size_t size : {65536, 1, 16384, 16385, 3000000}) {
        const std::string body = RandomBytes(size);
        EXPECT_TRUE(Exchange(peer, Post("/", body, "Connection: TE\r\n"), Ok(body))) << size;
    }
    // The head arrives byte by byte and lacks its last line feed, which the exchange below sends.
    // The offered upgrade to h2c is not taken up: the reply is plain HTTP/1.1, with %20 decoded in
    // the URL.
    for (const char c :
         std::string("GET /a%20b HTTP/1.1\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n\r")) {
        peer.Send({&c, 1});
    }
    EXPECT_TRUE(Exchange(peer, "\n", Ok("/a b")));
}

// With no tick to come, every end below is reported because the connection has ended, and at once. Whatever follows a
// request that ends its connection is read and dropped: left unread, it would turn the close into a reset.
TEST_P(HttpServer, EndsTheConnectionAfterTheReplyWhenTheRequestAsksAndOnlyThen)
{
    const std::string kClose = "Connection: close\r\n";
    const std::string kLast = "GET /a HTTP/1.1\r\n" + kClose + "\r\n";
    const std::string kOld = "GET /a HTTP/1.0\r\n\r\n";
    // The default values describe a connection that ends, with "/a" as the reply's body. A case
    // that stays open names its own Connection line, or an empty string if the reply has none.
    const struct {
        const char* name;
        std::string request;
        bool bEnds;
        std::string said = "Connection: close\r\n";  // of the connection, in the reply
        std::string answer = "/a";
    } cases[] = {
        {"HTTP/1.0", kOld, true},
        {"HTTP/1.0 with keep-alive", "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false,
         "Connection: keep-alive\r\n"},
        {"HTTP/1.1", kGet, false, ""},
        {"HTTP/1.1 with close", kLast, true},
        {"close among other options", "GET /a HTTP/1.1\r\nConnection: TE,  Close \r\nTE: trailers\r\n\r\n", true},
        {"close in a second Connection line", "GET /a HTTP/1.1\r\nConnection: TE\r\n" + kClose + "\r\n", true},
        {"an option that only begins with close", "GET /a HTTP/1.1\r\nConnection: closed\r\n\r\n", false, ""},
        {"close in the request line only", "GET /a?Connection:close HTTP/1.1\r\n\r\n", false, "",
         "/a?Connection:close"},
        {"a body", Post("/a", "body", kClose), true, kClose, "body"},
        {"close, then a whole request and a byte", kLast + kGet + "G", true},
        {"close, then part of a request", kLast + "GET /b HTT", true},
        {"close, then a head with a NUL", kLast + std::string("X\0\r\n\r\n", 5), true},
        {"three HTTP/1.0 requests", kOld + kOld + kOld, true},
        {"HTTP/1.0 behind empty lines", "\r\n\r\n" + kOld, true},
        {"HTTP/1.0 with keep-alive behind an empty line", "\r\nGET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         false, "Connection: keep-alive\r\n"},
    };
    HttpListener listener(EchoAndClose);
    // With a tick an hour away, an end that waited for the timer would not arrive while the test
    // is looking.
    listener.param.dwTimerInterval = kHour;
    ASSERT_TRUE(listener.Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Socket peer = listener.Connect();
        std::string reply = Ok(c.answer);
        // Two characters past the start of the blank line is just behind the last header's line
        // end, so the Connection line goes between Content-Length: 2 and the empty line.
        reply.insert(reply.find("\r\n\r\n") + 2, c.said);
        ASSERT_TRUE(Exchange(peer, c.request, reply));
        const HttpMessage request = listener.Next();
        EXPECT_TRUE(request.IsRequest());
        if (c.bEnds) {
            EXPECT_TRUE(peer.Send(kGet));  // dropped as well
            // A reset would fail here. It is what the peer would get if the request sent just
            // before had been left unread.
            EXPECT_TRUE(peer.EndsInOrder());
        } else {
            // Neither a close nor further bytes may follow the reply, and the next exchange shows
            // that the connection still serves.
            EXPECT_FALSE(peer.Readable(kQuiet));
            EXPECT_TRUE(Exchange(peer, kGet, Ok("/a")));
            EXPECT_TRUE(listener.Next().IsRequest());
        }
        peer.Close();
        const HttpMessage end = listener.Next();
        EXPECT_EQ(end.handle, request.handle);
        EXPECT_EQ(end.status, ENUM_HTTP_MSG_ENDED);
        // A handle of -1 means that no message came in the time given, so the end was reported
        // once.
        EXPECT_EQ(listener.Next(kQuiet).handle, -1);
        ASSERT_TRUE(WaitUntil([] { return Connections() == 0; }));
    }
}

// The slots of connections that have ended are free again before any tick, so a table of 6000 serves more than that.
TEST_P(HttpServer, ServesMoreShortConnectionsWithinATickThanItHasSlots)
{
    // With a capacity of 6000 this makes 6200 connections, one after the other. The last 200 need
    // slots that earlier ones have given back.
    constexpr int kConnections = Pellam::CHttpServerMgr::kCapacity + 200;
    const std::string kClosingOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n/a";
    HttpListener listener(EchoAndClose);
    listener.param.dwTimerInterval = kHour;
    ASSERT_TRUE(listener.Start());
    int served = 0;
    for (int i = 0; i < kConnections; ++i) {
        const Socket peer = listener.Connect();
        // Adds 1 for a full success and 0 otherwise. Reading to the end also catches surplus bytes
        // and needs the server to close.
        served += peer.Send("GET /a HTTP/1.0\r\n\r\n") && peer.ReceiveToEnd() == kClosingOk;
    }
    EXPECT_EQ(served, kConnections);
    EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
}

// Requests sent together are answered in turn if each is answered while it is reported; if not, the connection ends
// after the first reply rather than hold the others unanswered.
TEST_P(HttpServer, AnswersRequestsSentTogetherInTurnOrEndsAfterTheFirst)
{
    // All three go out in a single send, so the later two are already there while the first is
    // being handled.
    const std::string requests = Post("/", "one") + kGet + Post("/", "three");
    HttpListener echo(EchoAndClose);
    ASSERT_TRUE(echo.Start());
    const Socket peer = echo.Connect();
    EXPECT_TRUE(Exchange(peer, requests, Ok("one") + Ok("/a") + Ok("three")));
    EXPECT_TRUE(Exchange(peer, kGet, Ok("/a")));

    // This listener has no handler that answers, so the first request is still open when its
    // report returns.
    HttpListener later;
    later.param.dwTimerInterval = 500;  // the reply's time before the end is reported: at least one tick
    ASSERT_TRUE(later.Start());
    const Socket waiting = later.Connect();
    waiting.Send(requests);
    const HttpMessage first = later.Next();
    EXPECT_EQ(first.data, "one");
    std::this_thread::sleep_for(kQuiet);  // for the rest of the bytes to be refused, not taken after the reply
    EXPECT_EQ(first.Reply("1"), 1);
    // The end comes as a timeout, and the connection remains the caller's to close.
    EXPECT_EQ(later.Next().status, ENUM_HTTP_MSG_RECV_TIMEOUT);
    EXPECT_TRUE(NET_HTTPSERVER_Close(first.handle, TRUE));
    // Reading up to the close shows that the second and third requests got no reply at all.
    EXPECT_EQ(waiting.ReceiveToEnd(), Ok("1"));
}

// The head and a small body pass through the link's buffer, and a larger body is received where it is gathered.
TEST_P(HttpServer, TakesABodyWholeWhereverItsPiecesEnd)
{
    constexpr size_t kLinkBuffer = 32768;
    HttpListener listener(EchoAndClose);
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    // One byte below the buffer, exactly its size, one above it, and a body of several buffers.
    for (const size_t size : {kLinkBuffer - 1, kLinkBuffer, kLinkBuffer + 1, size_t{200000}}) {
        // Seeding with the size gives each size its own bytes, so data left from an earlier body
        // would not match.
        const std::string wire = Post("/", RandomBytes(size, static_cast<uint32_t>(size)));
        const std::string expected = Ok(wire.substr(wire.size() - size));
        // Where the first piece is cut: after one byte, around the edge of the buffer, and before
        // the very last byte. The rest then follows in steps, which makes 60 requests on one
        // connection.
        for (const size_t first : {size_t{1}, kLinkBuffer - 1, kLinkBuffer, kLinkBuffer + 1, wire.size() - 1}) {
            for (const size_t step : {size_t{1000}, kLinkBuffer + 1, wire.size()}) {
                SCOPED_TRACE(std::to_string(size) + " from " + std::to_string(first) + " by " + std::to_string(step));
                ASSERT_TRUE(peer.Send(wire.substr(0, first)));
                // Gives the first piece time to arrive by itself; otherwise the system may join it
                // to the next and the cut is lost.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (size_t at = first; at < wire.size(); at += step) {
                    // substr stops at the end of the string, so the last piece may be shorter than
                    // a step.
                    ASSERT_TRUE(peer.Send(wire.substr(at, step)));
                }
                // Compared inside ASSERT_TRUE so that a failure does not print up to 200000 random
                // bytes.
                ASSERT_TRUE(peer.Receive(expected.size()) == expected);
            }
        }
    }
}

TEST_P(HttpServer, IsAnsweredFromAnotherThreadOnceTheRequestIsComplete)
{
    HttpListener listener;
    // A body longer than this is reported in pieces: the six bytes sent here come as "1234" and
    // then "56" with the request itself.
    listener.param.struListen.dwMaxBodyLen = 4;
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    // One byte of the announced six is held back, so the request cannot be complete yet.
    peer.Send("PUT /a HTTP/1.1\r\nName: value\r\nContent-Length: 6\r\n\r\n12345");
    const HttpMessage piece = listener.Next();
    EXPECT_EQ(piece.status, ENUM_HTTP_MSG_BODY_PIECE);
    EXPECT_EQ(piece.data, "1234");
    // Until the body is complete, neither a status nor a reply is accepted; both fail with 12.
    EXPECT_EQ(ErrorOf(piece.SetNumber(ENUM_HTTP_SERVER_STATUS, 200)), 12u);
    EXPECT_EQ(ErrorOf(piece.Reply("") >= 0), 12u);

    peer.Send("6");
    const HttpMessage request = listener.Next();
    EXPECT_EQ(request.data, "56");
    // The name was sent as "Name", so the lookup does not depend on case.
    EXPECT_EQ(request.Header("name"), "value");
    EXPECT_EQ(request.Text(ENUM_HTTP_SERVER_PEER_ADDR), kLoopback);
    EXPECT_EQ(request.Text(ENUM_HTTP_SERVER_LOCAL_ADDR), kLoopback);

    // The filling shows which bytes a call has written and which it left alone.
    std::vector<char> buffer(5244, 'x');
    // "value" needs six bytes with its NUL, so five are too few, which has an error of its own,
    // 43. The lengths refused below give 17.
    EXPECT_EQ(ErrorOf(request.Get(ENUM_HTTP_SERVER_ANY_REQ, buffer.data(), 5, "Name")), 43u);
    EXPECT_EQ(ErrorOf(request.Get(ENUM_HTTP_SERVER_PEER_ADDR, buffer.data(), 47)), 17u);
    EXPECT_EQ(ErrorOf(request.Get(7, buffer.data(), 5244)), 17u);
    EXPECT_EQ(ErrorOf(request.Get(ENUM_HTTP_SERVER_GENERAL_REQ, buffer.data(), 5053)), 17u);
    // The record has a short and a long form. 5053 bytes are refused; 5243 are accepted but get
    // the short form of 5054, with the method at offset 2048 and zeros from 2052 on. At 5244 the
    // long form fits and the last byte is written as well.
    EXPECT_TRUE(request.Get(ENUM_HTTP_SERVER_GENERAL_REQ, buffer.data(), 5243));
    // A success clears the error that the refused calls before it left.
    EXPECT_EQ(NET_PELLAM_GetLastError(), 0u);
    EXPECT_STREQ(buffer.data(), "/a");
    EXPECT_EQ(buffer[2048], ENUM_HTTP_METHOD_PUT);
    EXPECT_EQ(std::string(&buffer[2052], &buffer[5054]), std::string(5054 - 2052, '\0'));
    EXPECT_EQ(buffer[5054], 'x');
    EXPECT_TRUE(request.Get(ENUM_HTTP_SERVER_GENERAL_REQ, buffer.data(), 5244));
    EXPECT_EQ(buffer[5243], '\0');

    // Not every number is a status: 418 and 306 are refused, while 509 is accepted. The later 200
    // replaces it, as the reply's first line shows.
    for (const DWORD status : {418, 306}) {
        EXPECT_EQ(ErrorOf(request.SetNumber(ENUM_HTTP_SERVER_STATUS, status)), 17u) << status;
    }
    EXPECT_TRUE(request.SetNumber(ENUM_HTTP_SERVER_STATUS, 509));
    EXPECT_TRUE(request.SetNumber(ENUM_HTTP_SERVER_STATUS, 200));
    EXPECT_EQ(request.Reply("done"), 4);
    EXPECT_EQ(peer.Receive(Ok("done").size()), Ok("done"));
    // The first reply completed the answer to this request, so a second has nothing to answer.
    EXPECT_EQ(ErrorOf(request.Reply("again") >= 0), 12u);
}

TEST_P(HttpServer, ReportsEachEndOnceAndLeavesTheClosingToTheCaller)
{
    enum Leave { kStay, kClose, kReset };
    // The statuses are written as numbers to pin their values. 4294967297 is 2^32 + 1, which a
    // 32-bit length would take for 1; it must be reported as too large instead.
    const struct {
        const char* name;
        std::string bytes;
        Leave leave;
        DWORD status;
    } cases[] = {
        {"closed without a byte", "", kClose, 0xFFFF},
        {"closed in the head", "GET /", kClose, 0xFF02},
        {"closed in the body", Post("/", "abc").substr(0, 40), kClose, 0xFF02},
        {"closed in a large body", Post("/", std::string(100000, 'b')).substr(0, 70000), kClose, 0xFF02},
        {"reset before the reply", kGet, kReset, 0xFF02},
        {"head too long", std::string(20000, 'a'), kStay, 0xFF01},
        {"length too large", "PUT / HTTP/1.1\r\nContent-Length: 4294967297\r\n\r\n", kStay, 0xFF01},
        {"two lengths", "PUT / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", kStay, 0xFF00},
        {"chunked", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n", kStay, 0xFF00},
    };
    HttpListener listener;
    ASSERT_TRUE(listener.Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Socket peer = listener.Connect();
        peer.Send(c.bytes);
        if (c.leave == kReset) {
            // The request has to be reported before the reset, since a reset may discard bytes
            // that the server has not read yet.
            ASSERT_TRUE(listener.Next().IsRequest());
            peer.Reset();
        } else if (c.leave == kClose) {
            peer.Close();
        }
        const HttpMessage end = listener.Next();
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(listener.Next(kQuiet).handle, -1);
        EXPECT_EQ(ErrorOf(end.Reply("") >= 0), 12u);
        // A reported end keeps its slot until the caller closes it, which the wait for zero below
        // confirms.
        EXPECT_EQ(Connections(), 1u);

        EXPECT_TRUE(NET_HTTPSERVER_Close(end.handle, TRUE));
        EXPECT_EQ(ErrorOf(NET_HTTPSERVER_Close(end.handle, TRUE)), 12u);
        // A peer that stayed must see the connection close without a byte of reply, also after a
        // malformed request.
        EXPECT_TRUE(c.leave != kStay || peer.ReceiveToEnd().empty());
        ASSERT_TRUE(WaitUntil([] { return Connections() == 0; }));
    }
    // A number beyond the table is a bad argument, 17, while the slot that was just closed gives
    // 12.
    EXPECT_EQ(ErrorOf(NET_HTTPSERVER_Close(6000, FALSE)), 17u);
}

// A peer that has sent a whole request and closed its side still gets the reply, and its end is reported as soon as
// that is out, with no tick to come. So are the ends of peers that close in their head as soon as they connect, which
// may come before their connection has started.
TEST_P(HttpServer, ReportsAPeerThatLeftOnceNothingWaitsForIt)
{
    HttpListener listener;
    listener.param.dwTimerInterval = kHour;
    ASSERT_TRUE(listener.Start());
    // The first request would leave the connection open and the second would end it. Both must
    // report the peer's departure in the same way.
    for (const std::string request : {kGet, "GET /a HTTP/1.0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        Socket peer = listener.Connect();
        peer.Send(request);
        peer.ShutdownSend();
        const HttpMessage message = listener.Next();
        ASSERT_TRUE(message.IsRequest());
        std::this_thread::sleep_for(kQuiet);  // for the end to be seen before the reply
        EXPECT_EQ(message.Reply("/a"), 2);
        // The head differs between the two versions, so only the end of the reply is compared.
        EXPECT_THAT(peer.ReceiveThrough("/a"), testing::EndsWith("\r\n\r\n/a"));
        const HttpMessage end = listener.Next();
        EXPECT_EQ(end.handle, message.handle);
        EXPECT_EQ(end.status, ENUM_HTTP_MSG_PEER_CLOSED);
        EXPECT_EQ(listener.Next(kQuiet).handle, -1);
        EXPECT_TRUE(NET_HTTPSERVER_Close(end.handle, TRUE));
    }
    constexpr int kPeers = 1000;
    // The socket closes when it leaves the loop body, right after sending part of a head. A
    // thousand in a row make it likely that some leave before their connection has started.
    for (int i = 0; i < kPeers; ++i) {
        Socket peer = listener.Connect();
        peer.Send("GET /");
    }
    for (int i = 0; i < kPeers; ++i) {
        const HttpMessage end = listener.Next();
        ASSERT_EQ(end.status, ENUM_HTTP_MSG_PEER_CLOSED) << i;
        EXPECT_TRUE(NET_HTTPSERVER_Close(end.handle, TRUE));
    }
    EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
}

// Over TLS the head and a small body are joined into one write, a larger body follows in writes of its own.
TEST_P(HttpServer, AnswersOverTlsWhateverTheReplySize)
{
    HttpListener listener(EchoAndClose);
    listener.UseTls();
    ASSERT_TRUE(listener.Start());
    TlsEnd peer = {listener.Connect(), NewTlsClient()};
    ASSERT_TRUE(peer.Connect());
    // A TLS record holds at most 16384 bytes, so 16385 already needs a second one. 32700 and 32768
    // lie near the size where the head and body no longer share a buffer.
    for (const size_t size : {1, 16385, 32700, 32768, 300000}) {
        const std::string body = RandomBytes(size);
        ASSERT_TRUE(peer.Send(Post("/", body)));
        EXPECT_TRUE(peer.Receive(Ok(body).size()) == Ok(body)) << size;
    }
}

TEST_P(HttpServer, FreesATlsConnectionWhosePeerSaysItIsDone)
{
    HttpListener listener(EchoAndClose);
    listener.UseTls();
    ASSERT_TRUE(listener.Start());
    TlsEnd peer = {listener.Connect(), NewTlsClient()};
    ASSERT_TRUE(peer.Connect() && peer.Send(kGet));
    EXPECT_EQ(peer.Receive(Ok("/a").size()), Ok("/a"));
    EXPECT_TRUE(listener.Next().IsRequest());

    peer->SSLTrans_shutdown();  // the socket stays open
    // The end is reported because of the TLS close message alone; the TCP connection has not been
    // closed.
    EXPECT_EQ(listener.Next().status, ENUM_HTTP_MSG_ENDED);
    EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
}

// The refusal is all that the server has to send, and the client waits for it.
TEST_P(HttpServer, RefusesATlsRenegotiationAtOnceAndServesOn)
{
    HttpListener listener;
    listener.UseTls();
    ASSERT_TRUE(listener.Start());

    // Asked while a reply goes out on another thread, whose records the refusal must not break into, and after one.
    for (const bool during : {true, false}) {
        SCOPED_TRACE(during);
        // Optional so that the client can be destroyed in the middle of the round, while the reply
        // may still be going out.
        std::optional<TlsEnd> peer(TlsEnd{listener.Connect(), NewTlsClient()});
        ASSERT_TRUE(peer->Connect() && peer->Send(kGet));

        // Windows loads the SSL library by its path only once a connection has loaded the crypto library.
        const auto renegotiate =
            reinterpret_cast<int (*)(Ostrel::SSL*)>(LibraryFunction(SslLibrary(), "SSL_renegotiate"));
        const auto handshake =
            reinterpret_cast<int (*)(Ostrel::SSL*)>(LibraryFunction(SslLibrary(), "SSL_do_handshake"));
        const auto watch = reinterpret_cast<void (*)(Ostrel::SSL*, decltype(&NoteAlert))>(
            LibraryFunction(SslLibrary(), "SSL_set_info_callback"));
        ASSERT_TRUE(renegotiate && handshake && watch);
        Ostrel::SSL* const ssl = (*peer)->SSLTrans_GetSSL();
        watch(ssl, NoteAlert);
        g_alertRead = 0;
        const HttpMessage request = listener.Next();
        // 32 MiB are far more than the socket buffers take, so the reply is still being sent when
        // the client asks.
        const std::string body = RandomBytes(during ? 32 << 20 : 1);
        const std::string whole = Ok(body);
        // The references stay valid because the future is declared after what the call uses; it is
        // destroyed first and waits for the call.
        auto sent = std::async(std::launch::async, [&] { return request.Reply(body); });

        // One byte is enough to know that the large reply has begun. The small one is read
        // completely, so the connection is quiet when the client asks.
        std::string reply = peer->Receive(during ? 1 : whole.size());
        // This only marks the connection. The request goes out with the next read or handshake
        // call.
        ASSERT_EQ(renegotiate(ssl), 1);
        if (during) {
            reply += peer->Receive(whole.size());  // the first read asks, and the reply comes up to the refusal
        } else {
            // No reply is left to read here, so the handshake is driven again and again until the
            // alert has come in.
            EXPECT_TRUE(WaitUntil([&] { return handshake(ssl) < 0 && g_alertRead != 0; }));
        }
        EXPECT_EQ(g_alertRead, kNoRenegotiationWarning);
        // In the large case the read stops early, so what arrived is compared with the start of
        // the reply. A refusal that broke into another record would have spoilt it.
        EXPECT_TRUE(reply == whole.substr(0, reply.size())) << reply.size();

        // Must come before the wait for the reply: the server is still trying to send the 32 MiB,
        // and with the client gone that call can return.
        peer.reset();
        sent.get();
        const HttpMessage end = listener.Next();
        EXPECT_TRUE(end.IsEnd()) << end.status;
        EXPECT_TRUE(NET_HTTPSERVER_Close(end.handle, TRUE));
    }
    // A new client shows that the listener goes on serving after both refusals.
    TlsEnd other = {listener.Connect(), NewTlsClient()};
    ASSERT_TRUE(other.Connect() && other.Send(kGet));
    EXPECT_TRUE(listener.Next().IsRequest());
}

TEST_P(HttpServer, TimesASilentConnectionOutAndReportsNothingAfterwards)
{
    HttpListener listener;
    // Three ticks without a byte count as silence. The request sent after the timeout was reported
    // must not be reported any more.
    listener.param.byTimeOutLimitCnt = 3;
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    EXPECT_EQ(listener.Next().status, ENUM_HTTP_MSG_RECV_TIMEOUT);
    peer.Send(kGet);
    EXPECT_EQ(listener.Next(kQuiet).handle, -1);
}

TEST_P(HttpServer, StreamsAReplyUntilThePeerMisbehaves)
{
    HttpListener listener;
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    peer.Send(kGet);
    const HttpMessage request = listener.Next();
    EXPECT_EQ(ErrorOf(request.Set(ENUM_HTTP_SERVER_BOUNDARY, std::string(129, 'b'))), 17u);
    // Only the first five characters belong to the view and no NUL follows them, so the library
    // must go by the length. The head then says "bound".
    ASSERT_TRUE(request.Set(ENUM_HTTP_SERVER_BOUNDARY, std::string_view("bound-ary", 5)));
    // With a boundary set, a reply does not complete the answer, so more calls may follow. Each
    // returns the bytes of its own body, and the head carries no Content-Length.
    EXPECT_EQ(request.Reply(""), 0);
    EXPECT_EQ(request.Reply("one"), 3);
    EXPECT_EQ(request.Reply("two"), 3);
    EXPECT_EQ(peer.ReceiveThrough("two"),
              "HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=bound\r\n\r\nonetwo");

    // The peer should not send while a reply is streaming; 20000 bytes without a request's end are
    // reported as too large.
    peer.Send(std::string(20000, 'a'));
    EXPECT_EQ(listener.Next().status, ENUM_HTTP_MSG_TOO_LARGE);
}

TEST_P(HttpServer, CarriesAFilterStreamBothWaysWithoutTimingOut)
{
    // Leaves out the head, so the peer gets back just the bytes that it sent.
    HttpListener listener([](const HttpMessage& message) {
        message.Set(ENUM_HTTP_SERVER_NOT_NEED_HEAD, {});
        message.Reply(message.data);
    });
    auto filters = std::vector<NET_PELLAM_URL_FILTER>{{"/x", 2, {}}, {"/y", 2, {}}, {"/live*", 2, {}}};
    const NET_PELLAM_URL_FILTER_LIST list = {filters.data(), 3, {}};
    listener.param.pURLFilterList = &list;
    listener.param.dwTimerInterval = kHour;
    listener.param.byTimeOutLimitCnt = 2;
    ASSERT_TRUE(listener.Start());
    // Wipes the caller's filters after the start. The stream below works only if the library has
    // kept what it needs from them.
    filters.assign(3, {});

    const Socket peer = listener.Connect();
    // The request names no length, yet "first" is passed on, because its URL matches a filter and
    // the connection becomes a stream.
    ASSERT_TRUE(Exchange(peer, "POST /live HTTP/1.1\r\n\r\nfirst", "first"));
    const Socket idle = listener.Connect();
    // Moves the clock on by an hour per try until the idle connection has been silent for two
    // ticks. Messages of the stream that turn up meanwhile are dropped.
    ASSERT_TRUE(WaitUntil([&listener] {
        ZRT_AdvanceTimeTick(kHour);
        return listener.Next(Duration(0)).status == ENUM_HTTP_MSG_RECV_TIMEOUT;
    }));
    // The stream went through the same ticks and must not be reported as timed out.
    EXPECT_EQ(listener.Next(kQuiet).handle, -1);
    // On a stream even a well-formed request is mere data and comes back unparsed.
    EXPECT_TRUE(Exchange(peer, kGet, kGet));
}

TEST_P(HttpServer, DeliversTheWholeReplyBeforeClosingByItself)
{
    const std::string body = RandomBytes(500000);
    // With TRUE the library closes the connection itself once the reply is out. All 500000 bytes
    // must arrive first, and no end is reported afterwards.
    HttpListener listener([&body](const HttpMessage& message) { message.Reply(body, TRUE); });
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    EXPECT_TRUE(Exchange(peer, kGet, Ok(body)));
    peer.ShutdownSend();
    EXPECT_TRUE(peer.WaitForClose());
    EXPECT_TRUE(listener.Next().IsRequest());
    EXPECT_EQ(listener.Next(kQuiet).handle, -1);
}

// The peer's small window cuts the server's sends short again and again.
TEST_P(HttpServer, DeliversALargeReplyWholeToAPeerThatReadsSlowly)
{
    const std::string body = RandomBytes(700000);
    HttpListener listener([&body](const HttpMessage& message) { message.Reply(body); });
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    peer.SetReceiveBuffer(32768);
    const std::string expected = Ok(body);
    // The second round shows that the sends cut short in the first left the connection in order.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(peer.Send(kGet));
        std::string received;
        while (received.size() < expected.size()) {
            // Taking at most 5000 bytes at a time keeps the window small and stops exactly at the
            // end of the reply.
            received += peer.Receive(std::min<size_t>(expected.size() - received.size(), 5000));
        }
        EXPECT_TRUE(received == expected);
    }
}

TEST_P(HttpServer, GivesUpOnAPeerThatDoesNotRead)
{
    HttpListener listener;
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    peer.Send(kGet);
    const HttpMessage request = listener.Next();
    // The peer reads nothing, so once the buffers are full the send makes no progress and gives up
    // after 100 ms.
    ASSERT_TRUE(request.SetNumber(ENUM_HTTP_SERVER_SENDTIMEOUT, 100));
    const std::string body(32 << 20, 'x');
    CapturedLog log;
    const int iSent = request.Reply(body);
    // A send that is given up still returns the bytes it got rid of, not a negative number. The
    // shortfall and error 8 tell that it failed.
    EXPECT_GE(iSent, 0);
    EXPECT_LT(iSent, static_cast<int>(body.size()));
    EXPECT_EQ(NET_PELLAM_GetLastError(), 8u);
    EXPECT_THAT(log.Take(), HasSubstr("Link_SendDataByLink Failed"));

    // What the system still held of the reply is not sent after the close. Under Wine a reset cannot be told from a
    // close.
    ASSERT_TRUE(NET_HTTPSERVER_Close(request.handle, TRUE));
    EXPECT_TRUE(OnWindows() ? peer.WaitForClose() : peer.EndsInReset());
}

TEST_P(HttpServer, GivesUpOnATlsPeerThatOnlyTrickles)
{
    HttpListener listener;
    listener.UseTls();
    listener.param.struListen.dwSendTimeOut = kHour;
    ASSERT_TRUE(listener.Start());
    TlsEnd peer = {listener.Connect(), NewTlsClient()};
    ASSERT_TRUE(peer.Connect() && peer.Send(kGet));
    const HttpMessage request = listener.Next();
    const std::string body(32 << 20, 'x');
    auto sent = std::async(std::launch::async, [&] { return request.Reply(body, TRUE); });
    // Each pass reads at most 64 KiB and moves the clock on by 36 seconds. The hour is over after
    // about 100 passes, while the whole body would need at least 512, so slow progress must not
    // renew the time.
    while (sent.wait_for(Duration(0)) != std::future_status::ready) {
        peer.Receive(65536);
        ZRT_AdvanceTimeTick(kHour / 100);
    }
    EXPECT_LT(sent.get(), static_cast<int>(body.size()));
}

TEST_P(HttpServer, WaitsForAHandlerThatUsesItsClosedConnection)
{
    // One mailbox tells the test that the handler is running, the other holds the handler until it
    // may go on.
    Mailbox<int> entered, proceed;
    std::atomic<DWORD> error{0};
    HttpListener listener([&](const HttpMessage& message) {
        entered.Push(message.handle);
        proceed.Pop();
        error = ErrorOf(message.Reply("late") >= 0);
    });
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    peer.Send(kGet);
    // Closes the connection from outside while its handler is still in the callback.
    ASSERT_TRUE(NET_HTTPSERVER_Close(entered.Pop().value(), TRUE));

    // Lets the handler go on after a pause, when the main thread should already be waiting in
    // Destroy.
    std::thread releaser([&proceed] {
        std::this_thread::sleep_for(kQuiet);
        proceed.Push(0);
    });
    listener.Destroy();
    // The handler sets the error after it was released. Had Destroy returned without waiting for
    // it, this would probably still be 0.
    EXPECT_EQ(error, 12u);
    EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
    releaser.join();
}

// A handler that holds its connection for all its calls may still close it with the flat function, and its later
// calls then fail as theirs would.
TEST_P(HttpServer, AHeldConnectionAnswersAsTheFlatCallsAndMayBeClosedByItsHolder)
{
    std::promise<std::vector<DWORD>> results;
    HttpListener listener([&](const HttpMessage& message) {
        // A promise takes a value once, so messages other than the request must not get as far as
        // the end of the handler.
        if (!message.IsRequest()) {
            return;
        }
        Pellam::CHttpServerCall call(message.handle);
        BYTE byMethod = 9;
        char szUrl[MAX_UTILS_HTTP_URL];
        const DWORD dwStatus = 404;
        std::vector<DWORD> errors;
        // The method starts as 9 and a failure gives 99, so the expected 2 can only have been read
        // from the request.
        errors.push_back(call.GetRequestLine(0, byMethod, szUrl) ? byMethod : 99);
        errors.push_back(ErrorOf(call.SetParam(0, {ENUM_HTTP_SERVER_STATUS, nullptr, 0, &dwStatus, sizeof dwStatus})));
        // The flat call succeeds although this handler still holds the connection. The reply and
        // the request line then fail with 12, and the peer sees a close without a byte.
        errors.push_back(ErrorOf(NET_HTTPSERVER_Close(message.handle, TRUE)));
        errors.push_back(ErrorOf(call.Reply(0) >= 0));
        errors.push_back(ErrorOf(call.GetRequestLine(0, byMethod, szUrl)));
        results.set_value(errors);
    });
    ASSERT_TRUE(listener.Start());
    const Socket peer = listener.Connect();
    peer.Send(Post("/a/b", "x"));
    EXPECT_THAT(results.get_future().get(), testing::ElementsAre(2u, 0u, 0u, 12u, 12u));
    EXPECT_EQ(peer.ReceiveToEnd(), "");
    EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
}

TEST_P(HttpServer, IsDestroyedUnderLoadWhileHandlersWorkAndClose)
{
    for (int round = 0; round < 3; ++round) {
        // Both are declared before the listener, whose handler uses them, so they outlive it.
        std::atomic<int> handled{0};
        std::atomic<bool> destroyed{false};
        HttpListener listener([&](const HttpMessage& message) {
            const int number = ++handled;
            std::this_thread::sleep_for(Duration(number % 4));
            // One call in seven closes its connection first and then goes on to use the closed
            // handle.
            if (number % 7 == 0) {
                NET_HTTPSERVER_Close(message.handle, TRUE);
            }
            EchoAndClose(message);
            // The flag is set after Destroy has returned, so a handler still running at that time
            // would be caught here.
            EXPECT_FALSE(destroyed);
        });
        ASSERT_TRUE(listener.Start());
        std::vector<std::thread> peers;
        for (int i = 0; i < 8; ++i) {
            peers.emplace_back([&, i] {
                while (!destroyed) {
                    const Socket peer = listener.Connect();
                    // Peer i makes up to i + 1 exchanges and stops at the first that fails, which
                    // is to be expected once the listener goes down.
                    for (int n = 0; n <= i && peer && Exchange(peer, kGet, Ok("/a")); ++n) {
                    }
                    if (peer && i % 2) {
                        peer.Send(kGet);  // and leaves without the reply
                    }
                    std::this_thread::sleep_for(Duration(2));
                }
            });
        }
        // Destroy should meet real load, so it waits until more than 100 messages have been
        // handled.
        EXPECT_TRUE(WaitUntil([&handled] { return handled > 100; }));
        listener.Destroy();
        destroyed = true;
        EXPECT_TRUE(WaitUntil([] { return Connections() == 0; }));
        // The threads use the listener and the flag by reference, so they must be joined before
        // the round's variables go.
        for (std::thread& peer : peers) {
            peer.join();
        }
    }
}

}  // namespace
