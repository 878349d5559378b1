#include <future>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "src/Base/Utils/Text.h"
#include "tests/core/LogFixture.h"
#include "tests/links/DatagramFixture.h"
#include "tests/links/DtlsClient.h"
#include "tests/support/Bytes.h"

using namespace Ostrel;
using namespace Testing;

namespace {

constexpr size_t kMessageTypeOffset = 13;
constexpr size_t kCookieLengthOffset = 27;
constexpr char kServerHello = 2;
constexpr char kHelloVerifyRequest = 3;

class DtlsLink : public CoreFixture {
protected:
    std::string Exchange(const Socket& from, std::string_view datagram) const
    {
        EXPECT_TRUE(from.SendTo(datagram, m_port));
        return from.ReceiveFrom().value().bytes;
    }

    // Clients that send their first ClientHello and fall silent. There are more of them than the link has threads.
    std::list<DtlsClient> StallTheLink() const
    {
        std::list<DtlsClient> clients;
        for (int i = 0; i < 40; ++i) {
            DtlsClient& client = clients.emplace_back(m_port);
            client.SendRaw(client.Step());
            EXPECT_TRUE(i >= 32 || client.socket.Readable(kPatience));
        }
        return clients;
    }

    // Handles on Windows also count threads, which come and go.
    bool RoutesAreGone() const
    {
        return WaitUntil([this] {
            ZRT_AdvanceTimeTick(kForever);
            return OnWindows() || DescriptorCount() <= m_descriptors;
        });
    }

    DatagramEcho m_first{ENUM_TRANSPORT_DQX_DTLS};  // shares the context, and keeps handle 0 from the link under test
    DatagramEcho m_server{ENUM_TRANSPORT_DQX_DTLS};
    const uint16_t m_port = m_server.link.port;
    size_t m_descriptors = DescriptorCount();
};

TEST_F(DtlsLink, DeliversEveryRecordInOrderAndEncryptsWhatIsSent)
{
    DtlsClient client(m_port);
    EXPECT_EQ(m_server.SendTo(kLoopback, client.socket.Port(), "too early"), -1);
    EXPECT_EQ(LastError(), 8u);
    ASSERT_TRUE(client.Connect());

    EXPECT_EQ(client.Ask("x"), "x");
    const SERVER_LINK_MSG msg = *m_server.messages.Pop();
    EXPECT_EQ(msg.dwMsgType, 0u);
    EXPECT_EQ(msg.dwDataKind, 8u);
    EXPECT_EQ(msg.iLinkHandle, m_server.link.handle);
    EXPECT_STREQ(msg.szPeerIP, kLoopback);
    EXPECT_EQ(msg.wPeerPort, client.socket.Port());

    EXPECT_EQ(m_server.SendTo(kLoopback, client.socket.Port(), RandomBytes(16385)), -1);
    EXPECT_TRUE(client.Ask(RandomBytes(16384)) == RandomBytes(16384));

    std::string shared;
    for (int i = 0; i < 50; ++i) {
        const std::string record = client.Seal(std::to_string(i));
        if (i < 40) {
            client.SendRaw(record);
        } else {
            shared += record;
        }
    }
    client.SendRaw(shared);
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(client.Receive(), std::to_string(i));
    }
}

TEST_F(DtlsLink, JunkInAClientsNameDoesNotEndItsConnection)
{
    DtlsClient client(m_port);
    ASSERT_TRUE(client.Connect());
    std::string forged = client.Seal("forged");
    forged.back() ^= 1;
    const std::string plainFatalAlert = FromHex("15 fefd 0000 000000000009 0002 0228");
    const std::string oversized = FromHex("17 fefd 0001 000000000010 7530") + std::string(30000, '\0');
    const std::string runt = FromHex("17 fefd 0001 000000000020 0004 01020304");
    const std::string runtInOlderVersion = FromHex("16 feff 0000 000000000021 0011") + runt;
    const std::string runtInLongRecord =
        FromHex("17 fefd 0001 000000000022 4200") + runt + std::string(0x4200 - 17, '\0');
    for (const std::string& junk : {RandomBytes(1), RandomBytes(500), oversized, forged, plainFatalAlert, runt,
                                    runtInOlderVersion, runtInLongRecord, DtlsClient(m_port).Step()}) {
        client.SendRaw(junk);
        ASSERT_EQ(client.Ask("still there"), "still there") << junk.size();
    }
}

TEST_F(DtlsLink, CookieServesOnlyTheAddressThatWasGivenIt)
{
    DtlsClient client(m_port);
    const std::string verifyRequest = Exchange(client.socket, client.Step());
    ASSERT_EQ(verifyRequest.at(kMessageTypeOffset), kHelloVerifyRequest);
    EXPECT_EQ(verifyRequest.at(kCookieLengthOffset), 20);

    const std::string withCookie = client.Step(verifyRequest);
    EXPECT_EQ(Exchange(Socket::Udp(), withCookie).at(kMessageTypeOffset), kHelloVerifyRequest);
    const std::string hello = Exchange(client.socket, withCookie);
    EXPECT_EQ(hello.at(kMessageTypeOffset), kServerHello);
    EXPECT_LE(hello.size(), 1200u);
}

TEST_F(DtlsLink, Serves128ClientsAtOnceAndTheNextWhenOneLeaves)
{
    std::list<DtlsClient> clients;
    // More handshakes at a time than the link has threads, except under Wine, where each takes many times as long.
    const int together = OnWindows() ? 8 : 64;
    while (clients.size() < 128) {
        std::vector<std::future<bool>> connected;
        for (int i = 0; i < together; ++i) {
            connected.push_back(std::async(std::launch::async, &DtlsClient::Connect, &clients.emplace_back(m_port)));
        }
        for (auto& result : connected) {
            ASSERT_TRUE(result.get());
        }
    }
    for (DtlsClient& client : clients) {
        const std::string name = std::to_string(client.socket.Port());
        ASSERT_EQ(client.Ask(name), name);
    }

    const CapturedLog log;
    DtlsClient extra(m_port);
    extra.SendRaw(extra.Step());
    EXPECT_TRUE(log.WaitFor("pDtlsInfo == NULL, Addr[127.0.0.1:" + std::to_string(extra.socket.Port())));
    ASSERT_TRUE(clients.front().Close());
    ASSERT_TRUE(extra.Connect());
    EXPECT_EQ(extra.Ask("extra"), "extra");
}

TEST_F(DtlsLink, BusyClientsTakeTurnsWithTheOthers)
{
    // As many clients as the link has threads, each with a backlog that the callback tops up. A client is used on
    // whichever thread its last record reached; a datagram orders those threads, but not for the sanitizer.
    std::map<uint16_t, DtlsClient> clients;
    std::mutex clientsMutex;
    std::atomic<size_t> begun{0};
    Mailbox<bool> heard;
    ServerLink server(
        [&](SERVER_LINK_MSG& msg) {
            const std::string_view bytes = AsBytes(msg.pData, msg.dwDataLen);
            if (bytes == "quiet") {
                heard.Push(true);
                return TRUE;
            }
            begun += bytes == "first";
            std::this_thread::sleep_for(Duration(5));
            const std::lock_guard lock(clientsMutex);
            DtlsClient& client = clients.at(msg.wPeerPort);
            for (int i = bytes == "first" ? 4 : 1; i > 0; --i) {
                client.SendRaw(client.Seal("more"));
            }
            return TRUE;
        },
        DatagramCond(ENUM_TRANSPORT_DQX_DTLS));
    for (int i = 0; i < 32; ++i) {
        Socket socket = Socket::Udp();
        const uint16_t port = socket.Port();
        ASSERT_TRUE(clients.try_emplace(port, server.port, std::move(socket)).first->second.Connect());
    }
    for (auto& [port, client] : clients) {
        const std::lock_guard lock(clientsMutex);
        client.SendRaw(client.Seal("first"));
    }
    ASSERT_TRUE(WaitUntil([&] { return begun == clients.size(); }));

    DtlsClient latecomer(server.port);
    ASSERT_TRUE(latecomer.Connect());
    EXPECT_TRUE(WaitUntil([&] { return latecomer.SendRaw(latecomer.Seal("quiet")) && heard.Pop(Duration(100)); }));
}

TEST_F(DtlsLink, ServesAnyNumberOfClientsInTurnAndKeepsNothingOfThem)
{
    for (int i = 0; i < 130; ++i) {
        DtlsClient client(m_port);
        ASSERT_TRUE(client.Connect()) << i;
        ASSERT_EQ(client.Ask("hello"), "hello") << i;
        ASSERT_TRUE(client.Close()) << i;
        ASSERT_EQ(m_server.SendTo(kLoopback, client.socket.Port(), "gone"), -1);
    }
    EXPECT_TRUE(RoutesAreGone());
}

TEST_F(DtlsLink, ClientMayComeBackFromTheSameAddress)
{
    DtlsClient refused(m_port, Socket::Udp(), "AES128-SHA");
    EXPECT_FALSE(refused.Connect());
    DtlsClient second(m_port, std::move(refused.socket));
    ASSERT_TRUE(second.Connect() && second.Close());
    DtlsClient third(m_port, std::move(second.socket));
    ASSERT_TRUE(third.Connect());
    EXPECT_EQ(third.Ask("again"), "again");
}

TEST_F(DtlsLink, StrayDatagramsCostNothingAndSilentClientsTimeOut)
{
    CapturedLog log;
    log.Take();  // opens its file
    m_descriptors = DescriptorCount();
    for (uint32_t i = 1; i <= 40; ++i) {
        Socket::Udp().SendTo(RandomBytes(i * 7, i), m_port);
    }
    {
        DtlsClient client(m_port);
        ASSERT_TRUE(client.Connect() && client.Close());

        DtlsClient halfway(m_port);
        Exchange(halfway.socket, halfway.Step(Exchange(halfway.socket, halfway.Step())));
    }
    EXPECT_TRUE(RoutesAreGone());

    for (const DtlsClient& silent : StallTheLink()) {
        const std::string address = "Addr[127.0.0.1:" + std::to_string(silent.socket.Port());
        ASSERT_TRUE(log.WaitFor("MakeRoute SUCC, " + address));
    }
    EXPECT_TRUE(RoutesAreGone());
    DtlsClient client(m_port);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.Ask("hello"), "hello");
}

TEST_F(DtlsLink, StopsAtOnceWithConnectionsHandshakesAndQueuedJobs)
{
    {
        DtlsClient client(m_port);
        ASSERT_TRUE(client.Connect());
        const auto silent = StallTheLink();
        client.SendRaw(client.Seal("queued"));
        m_server.link.Destroy();
    }
    EXPECT_TRUE(OnWindows() || DescriptorCount() < m_descriptors);
}

TEST_F(DtlsLink, RefusedSettingsLeaveRunningLinksAlone)
{
    const struct {
        const char* name;
        void (*change)(LINK_EXT_PARAM&);
        DWORD error;
    } cases[] = {
        {"verify mode 1",
         [](LINK_EXT_PARAM& block) {
             block.byVerifyMode = 1;
             block.pCACertificateFile = block.pUserCertificateFile;
         },
         17},
        {"no key", [](LINK_EXT_PARAM& block) { block.pUserPrivateKeyFile = nullptr; }, 17},
        {"missing certificate", [](LINK_EXT_PARAM& block) { block.pUserCertificateFile = "missing.pem"; }, 147},
        {"unknown version", [](LINK_EXT_PARAM& block) { block.dwSSLVersion = 12; }, 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SERVER_LINK_COND cond = DatagramCond(ENUM_TRANSPORT_DQX_DTLS);
        c.change(cond.struExtParam);
        EXPECT_EQ(CoreBase_CreateServerLink(&cond), -1);
        EXPECT_EQ(LastError(), c.error);
    }
    EXPECT_TRUE(DtlsClient(m_port).Connect());
}

TEST_F(DtlsLink, LastFiniEndsALinkThatStillServes)
{
    DtlsClient client(m_port);
    ASSERT_TRUE(client.Connect());
    client.SendRaw(client.Seal("in flight"));
    CoreBase_Fini();
    EXPECT_TRUE(Socket::Udp(m_port));
    ASSERT_TRUE(CoreBase_Init());
}

}  // namespace
