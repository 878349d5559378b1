#include <gtest/gtest.h>

#include <future>

#include "http/Client/H2ClientMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "runtime/Clock.h"
#include "tests/http/HttpBackEnd.h"
#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"
#include "tests/http2/H2Wire.h"

namespace Testing {
namespace {

constexpr uint8_t kContinuation = 9;
constexpr uint8_t kWhole = kEndHeaders | kEndStream;
constexpr char kStatus200[] = "\x88";
constexpr char kStatus404[] = "\x8d";
constexpr char kSwitching[] = "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n";

std::string Setting(uint16_t id, uint32_t value)
{
    return BigEndian(id, 2) + BigEndian(value, 4);
}

std::string Number(uint8_t type, uint32_t stream, uint32_t number)
{
    return H2Frame(type, 0, stream, BigEndian(number, 4));
}

std::string GoAway(uint32_t lastStream, uint32_t error)
{
    return H2Frame(kGoAway, 0, 0, BigEndian(lastStream, 4) + BigEndian(error, 4));
}

// A literal field that goes into the dynamic table.
std::string Field(const std::string& name, const std::string& value)
{
    return "\x40" + BigEndian(name.size(), 1) + name + BigEndian(value.size(), 1) + value;
}

std::string Reply(uint32_t stream, const std::string& body, const std::string& block = kStatus200)
{
    return H2Frame(kHeaders, kEndHeaders, stream, block) + H2Frame(kData, kEndStream, stream, body);
}

// The test plays a server that takes the upgrade to HTTP/2, while exchanges run on other threads.
class H2Client : public ::testing::Test {
protected:
    using Pending = std::future<Outcome>;

    std::string Url(const std::string& target = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(listener.Port()) + target;
    }
    Pending Get(const HttpClient& who) const
    {
        return std::async(std::launch::async, [this, &who] { return who.Get(Url()); });
    }
    Pending Put(const std::string& body) const
    {
        return std::async(std::launch::async, [this, body] { return client.Put(Url("/p"), body); });
    }

    void Accept(const std::string& settings = {}, const std::string& behind = {})
    {
        peer = listener.Accept();
        EXPECT_EQ(peer.ReceiveThrough("\r\n\r\n").size(), 111u);
        peer.Send(kSwitching + H2Frame(kSettings, 0, 0, settings) + behind);
        EXPECT_EQ(peer.Receive(24), kH2Preface);
        Expect(H2Frame(kSettings, 0, 0));
        Expect(H2Frame(kSettings, kAck, 0));
    }

    void Expect(const std::string& frame) const { EXPECT_EQ(ToHex(ReceiveH2Frame(peer)), ToHex(frame)); }

    // Gives the header block.
    std::string ExpectRequest(uint32_t stream, uint8_t flags = kWhole) const
    {
        const std::string frame = ReceiveH2Frame(peer) + std::string(9, '\0');
        EXPECT_EQ(ToHex(frame.substr(3, 6)), ToHex(H2Frame(kHeaders, flags, stream).substr(3)));
        return frame.substr(9, frame.size() - 18);
    }

    // The answer to a PING comes next only if the client had nothing else to send, and shows that it has read all.
    void ExpectQuiet() const
    {
        peer.Send(H2Frame(kPing, 0, 0, "12345678"));
        Expect(H2Frame(kPing, kAck, 0, "12345678"));
    }

    // One exchange that succeeds.
    void Serve(const HttpClient& who, uint32_t stream, bool accept = false)
    {
        Pending outcome = Get(who);
        if (accept) {
            Accept();
        }
        ExpectRequest(stream);
        peer.Send(Reply(stream, "fine"));
        EXPECT_EQ(outcome.get(), (Outcome{200, "fine"}));
    }

    static DWORD PooledSessions() { return Pellam::GetUtilsGlobalCtrl()->GetH2ClientMgr()->GetCurrNum(); }

    RunningHttp http;
    const Socket listener = Socket::Listen();
    HttpClient client{ENUM_HTTP_VERSION_2};
    Socket peer;
};

TEST_F(H2Client, SkipsTheUpgradesReplyAndReadsItsOwnInAnyShape)
{
    client.SetHeader("X-Mine", "Value");
    Pending outcome = Get(client);
    Accept({}, Reply(1, "index", kStatus200 + Field("x-first", "1")));
    const std::string host = "127.0.0.1:" + std::to_string(listener.Port());
    EXPECT_EQ(ExpectRequest(3),
              "\x86\x82\x84\x50\x04gzip" + Field("x-mine", "Value") + "\x66" + BigEndian(host.size(), 1) + host);

    peer.Send(H2Frame(kSettings, kAck, 0) + H2Frame(kPing, kAck, 0, "87654321") + H2Frame(0x42, 0, 0, "unknown") +
              Number(kWindowUpdate, 0, 1));
    ExpectQuiet();

    peer.Send(H2Frame(kPushPromise, kEndHeaders, 3, BigEndian(2, 4) + Field("x-promised", "2")));
    Expect(Number(kRstStream, 2, 8));
    peer.Send(H2Frame(kHeaders, kEndHeaders, 3, "\x08\x03" + std::string("103")) +
              H2Frame(kHeaders, kPadded | kWithPriority, 3, FromHex("02 0000000010 8d 0000")) +
              H2Frame(kContinuation, kEndHeaders, 3, "\xbf") + H2Frame(kData, kPadded, 3, FromHex("01 6e6f 00")) +
              H2Frame(kHeaders, kWhole, 3, Field("x-trailer", "3")));
    EXPECT_EQ(outcome.get(), (Outcome{404, "no"}));
    EXPECT_EQ(client.ReplyHeader("X-First"), "1");
    EXPECT_EQ(client.ReplyHeader("x-trailer"), "3");
    EXPECT_EQ(client.ReplyHeader("x-promised"), "error 17");
}

TEST_F(H2Client, ClientsShareASessionWithinTheServersLimit)
{
    const HttpClient second(ENUM_HTTP_VERSION_2);
    const HttpClient third(ENUM_HTTP_VERSION_2);
    Pending outcomes[3] = {Get(client)};
    Accept(Setting(3, 2));
    ExpectRequest(3);
    outcomes[1] = Get(second);
    ExpectRequest(5);
    outcomes[2] = Get(third);
    EXPECT_FALSE(peer.Readable(Duration(100)));

    peer.Send(Reply(5, "second", kStatus404));
    ExpectRequest(7);
    peer.Send(Reply(7, "third") + Reply(3, "first"));
    EXPECT_EQ(outcomes[0].get(), (Outcome{200, "first"}));
    EXPECT_EQ(outcomes[1].get(), (Outcome{404, "second"}));
    EXPECT_EQ(outcomes[2].get(), (Outcome{200, "third"}));
}

TEST_F(H2Client, SendsNoMoreThanTheWindowsAllow)
{
    const std::string body = RandomBytes(70000);
    Pending outcome = Put(body);
    Accept(Setting(4, 10));
    EXPECT_EQ(ExpectRequest(3, kEndHeaders).substr(0, 10), "\x86\x12\x03PUT\x14\x02/p");
    size_t sent = 0;
    const auto expectData = [&](size_t size, uint8_t flags = 0) {
        EXPECT_TRUE(ReceiveH2Frame(peer) == H2Frame(kData, flags, 3, body.substr(sent, size))) << sent;
        sent += size;
    };
    expectData(10);
    ExpectQuiet();
    peer.Send(H2Frame(kSettings, 0, 0, Setting(4, 30)));
    Expect(H2Frame(kSettings, kAck, 0));
    expectData(20);
    peer.Send(Number(kWindowUpdate, 3, 1000000));
    for (const size_t size : {16384, 16384, 16384, 16353}) {
        expectData(size);
    }
    ExpectQuiet();
    peer.Send(Number(kWindowUpdate, 0, 1000000));
    expectData(body.size() - 65535, kEndStream);
    peer.Send(Reply(3, ""));
    EXPECT_EQ(outcome.get(), Outcome{200});

    // A reply need not wait for the request's end.
    outcome = Put(body);
    ExpectRequest(5, kEndHeaders);
    ReceiveH2Frame(peer);
    peer.Send(Reply(5, "enough", kStatus404) + Number(kRstStream, 5, 0));
    EXPECT_EQ(outcome.get(), (Outcome{404, "enough"}));
}

TEST_F(H2Client, AFailedStreamLeavesTheSessionServing)
{
    Pending outcome = Get(client);
    Accept();
    ExpectRequest(3);
    peer.Send(Number(kRstStream, 3, 2));
    EXPECT_EQ(outcome.get(), Error(11));

    outcome = Get(client);
    ExpectRequest(5);
    peer.Send(Reply(5, "no status", Field("a", "b")));
    EXPECT_EQ(outcome.get(), Error(11));

    client.SetNumber(ENUM_HTTP_RECV_TIMEOUT, 50);
    EXPECT_EQ(client.Get(Url()), Error(10));
    ExpectRequest(7);
    Expect(Number(kRstStream, 7, 8));
    const std::string filler = H2Frame(kData, 0, 7, std::string(16384, 'x'));
    peer.Send(H2Frame(kHeaders, kEndHeaders, 7, kStatus404 + Field("x-late", "yes")) + filler + filler);
    Expect(Number(kWindowUpdate, 0, 32768 + 9));

    client.SetNumber(ENUM_HTTP_RECV_TIMEOUT, 30000);
    outcome = Get(client);
    ExpectRequest(9);
    peer.Send(Number(kRstStream, 9, 7));
    ExpectRequest(11);
    peer.Send(Reply(11, "again", kStatus200 + std::string("\xbe")));
    EXPECT_EQ(outcome.get(), (Outcome{200, "again"}));
    EXPECT_EQ(client.ReplyHeader("x-late"), "yes");

    for (const char* name : {"A", "B", "C", "D", "E"}) {
        client.SetHeader(name, std::string(4000, 'v'));
    }
    EXPECT_EQ(client.Get(Url()), Error(43));
    ExpectQuiet();
}

TEST_F(H2Client, ABrokenProtocolEndsTheSession)
{
    const std::pair<const char*, std::string> cases[] = {
        {"oversized", H2Frame(kData, 0, 3, std::string(16385, 'x'))},
        {"padding", H2Frame(kData, kPadded, 3, "\x02x")},
        {"priority", H2Frame(kHeaders, kWhole | kWithPriority, 3, "1234")},
        {"unknown index", H2Frame(kHeaders, kWhole, 3, "\xbe")},
        {"interrupted block", H2Frame(kHeaders, 0, 3, kStatus200) + H2Frame(kData, kEndStream, 3)},
        {"stray continuation", H2Frame(kContinuation, kEndHeaders, 3, kStatus200)},
        {"short setting", H2Frame(kSettings, 0, 0, "12345")},
        {"window overflow", Number(kWindowUpdate, 0, 0x7FFFFFFF)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Pending outcome = Get(client);
        Accept();
        ExpectRequest(3);
        peer.Send(bytes);
        EXPECT_EQ(outcome.get(), Error(11));
        Expect(GoAway(3, 10));
    }

    Pending outcome = Get(client);
    Accept();
    ExpectRequest(3);
    peer.Close();
    EXPECT_EQ(outcome.get(), Error(9));
    Serve(client, 3, true);
}

TEST_F(H2Client, ASessionWhoseStreamIDsRunLowTakesNoFurtherExchanges)
{
    Serve(client, 3, true);
    for (uint32_t stream = 5; stream <= 2047; stream += 2) {
        Serve(client, stream);
    }
    Socket old = std::move(peer);
    Serve(client, 3, true);
    EXPECT_EQ(PooledSessions(), 2u);
    EXPECT_FALSE(old.Readable(Duration(0)));
}

TEST_F(H2Client, AGoAwayLetsEarlierStreamsFinishAndMovesLaterOnes)
{
    const HttpClient second(ENUM_HTTP_VERSION_2);
    Pending earlier = Get(client);
    Accept();
    ExpectRequest(3);
    Pending later = Get(second);
    ExpectRequest(5);
    peer.Send(GoAway(3, 0));
    Socket old = std::move(peer);

    Accept();
    ExpectRequest(3);
    peer.Send(Reply(3, "moved"));
    EXPECT_EQ(later.get(), (Outcome{200, "moved"}));
    old.Send(Reply(3, "finished"));
    EXPECT_EQ(earlier.get(), (Outcome{200, "finished"}));
    EXPECT_EQ(ReceiveH2Frame(old), GoAway(5, 0));

    Serve(client, 5);
    EXPECT_TRUE(WaitUntil([] {
        ZRT_AdvanceTimeTick(100);
        return PooledSessions() == 1;
    }));
    EXPECT_TRUE(old.WaitForClose());
}

TEST_F(H2Client, AnIdleSessionGoesAfterFiveMinutesButNotWhileItHasAUser)
{
    Serve(client, 3, true);
    ZRT_AdvanceTimeTick(400000);
    EXPECT_FALSE(WaitUntil([] { return PooledSessions() == 0; }, Duration(300)));
    NET_HTTPCLIENT_Destroy(client.handle);
    Serve(HttpClient(ENUM_HTTP_VERSION_2), 5);

    ZRT_AdvanceTimeTick(300001);
    EXPECT_TRUE(WaitUntil([] {
        ZRT_AdvanceTimeTick(100);
        return PooledSessions() == 0;
    }));
    EXPECT_TRUE(peer.WaitForClose());
}

TEST_F(H2Client, AFullPoolGivesUpASessionWithoutUsers)
{
    Pellam::CH2ClientMgr pool(1);
    const auto create = [&](const char* name) {
        Pellam::HTTP_CONNECT_INFO info;
        info.serverName = name;
        info.address = kLoopback;
        info.wPort = listener.Port();
        info.dwRecvTimeOut = 30000;
        Pellam::H2Support support;
        return pool.Create(info, support);
    };
    auto handle = std::async(std::launch::async, create, "one");
    Accept();
    ASSERT_EQ(handle.get(), 0);
    for (int users = 1; users < 128; ++users) {
        ASSERT_EQ(create("one"), 0);
    }
    EXPECT_EQ(create("one"), -1);
    EXPECT_EQ(create("two"), -1);

    for (int users = 128; users > 0; --users) {
        pool.Destroy(0);
    }
    handle = std::async(std::launch::async, create, "two");
    EXPECT_TRUE(peer.WaitForClose());
    Accept();
    EXPECT_EQ(handle.get(), 0);
}

TEST_F(H2Client, AnswersAChallengeAndGivesWayToDestroy)
{
    client.SetUser("user", "pass");
    Pending outcome = Get(client);
    Accept();
    ExpectRequest(3);
    peer.Send(Reply(3, "",
                    Field(":status", "401") + Field("www-authenticate", "Basic") +
                        Field("www-authenticate", R"(Digest realm="r", nonce="n")")));
    EXPECT_NE(ExpectRequest(5).find(R"(Digest username="user",realm="r",nonce="n")"), std::string::npos);
    EXPECT_TRUE(NET_HTTPCLIENT_Destroy(client.handle));
    EXPECT_EQ(outcome.get(), Error(12));
}

TEST_F(H2Client, FailsOnAnUpgradeWithoutProperSettings)
{
    for (const std::string& first : {H2Frame(kSettings, 0, 0, Setting(3, 9) + Setting(4, 9)), H2Frame(kPing, 0, 0)}) {
        Pending outcome = Get(client);
        peer = listener.Accept();
        peer.ReceiveThrough("\r\n\r\n");
        peer.Send(kSwitching + first);
        EXPECT_EQ(outcome.get(), Error(11));
        EXPECT_EQ(PooledSessions(), 0u);
    }
}

TEST_F(H2Client, FallsBackAndRemembersOnlyThatServer)
{
    HttpBackEnd old;
    client.SetParts({Part("a", "a", "a")});
    EXPECT_EQ(client.Post(old.Url("/form")), Outcome{200});
    EXPECT_EQ(old.Next().Target(), "/form") << "parts never try HTTP/2";
    client.Set(ENUM_HTTP_MIME_BODY);

    EXPECT_EQ(client.Get(old.Url("/a")), Outcome{200});
    EXPECT_EQ(old.Next().Header("Upgrade"), "h2c");
    EXPECT_EQ(old.Next().Target(), "/a");
    EXPECT_EQ(HttpClient(ENUM_HTTP_VERSION_2).Get(old.Url("/b")), Outcome{200});
    EXPECT_EQ(old.Next().Target(), "/b");
    Serve(client, 3, true);

    HttpListener tls(EchoAndClose);
    tls.UseTls();
    ASSERT_TRUE(tls.Start());
    EXPECT_EQ(client.Get(tls.Url("/c")), (Outcome{200, "/c"}));
}

}  // namespace
}  // namespace Testing
