#include <future>
#include <vector>

#include "src/Base/Utils/Text.h"
#include "tests/links/TlsFixture.h"
#include "tests/support/Bytes.h"

using namespace Ostrel;
using namespace Testing;

namespace {

class TlsLink : public CoreFixture {
protected:
    LINK_CREATE_COND Client() const { return ClientCond(m_server.Port(), ENUM_LINK_SSL); }

    TlsEchoServer m_server;
};

TEST_F(TlsLink, ConcurrentHandshakesEachGetTheirOwnProtocol)
{
    const struct {
        std::string_view offer;
        DWORD h2;
    } cases[] = {{kAlpnBoth, 1}, {kAlpnHttp11, 0}, {"\x03xyz", 0}, {"", 0}};
    std::vector<std::future<void>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(std::async(std::launch::async, [&, c = cases[i % 4]] {
            LINK_CREATE_COND cond = Client();
            SetAlpn(cond, c.offer);
            const LinkPtr link = CreateLink(cond);
            ASSERT_TRUE(link);
            EXPECT_EQ(AlpnSelected(link.get()), c.h2);
            EXPECT_EQ(Receive(link, 1), Received{std::to_string(c.h2)});
        }));
    }
}

TEST_F(TlsLink, MegabytesCrossIntactInEveryMode)
{
    const std::string data = RandomBytes(2 << 20);
    for (const int mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        m_server.syncSend = mode & 1;
        LINK_CREATE_COND cond = Client();
        cond.struExtParam.byMemoryBIO = mode >> 1;
        const LinkPtr link = CreateLink(cond);
        ASSERT_TRUE(link);
        EXPECT_EQ(Receive(link, 1), Received{"0"});
        EXPECT_EQ(Receive(link, 1, 20), (Received{"", 10}));

        // What a small buffer leaves of a record comes without new bytes on the socket.
        EXPECT_TRUE(Send(link, "one record"));
        EXPECT_EQ(Receive(link, 4), Received{"one "});
        EXPECT_EQ(Receive(link, 100, 0, TRUE), Received{"record"});

        auto sent = std::async(std::launch::async, [&] { return Send(link, data); });
        EXPECT_TRUE(Receive(link, data.size()) == Received{data});
    }
}

TEST_F(TlsLink, ASendThatRanOutOfTimeGoesOnWhereItStopped)
{
    // The server stops reading while nobody takes its echo.
    m_server.syncSend = true;
    const LinkPtr link = CreateLink(Client());
    const std::string data = RandomBytes(24 << 20);
    const int sent = CoreBase_SendDataByLink(link.get(), BytesOf(data), static_cast<int>(data.size()), 50);
    ASSERT_GE(sent, 0);
    auto echo = std::async(std::launch::async, [&] { return Receive(link, 1 + data.size()); });
    EXPECT_TRUE(static_cast<size_t>(sent) == data.size() || Send(link, std::string_view(data).substr(sent)));
    EXPECT_TRUE(echo.get() == Received{"0" + data});
}

TEST_F(TlsLink, ThreadsThatSendAtOnceDoNotGarbleTheRecords)
{
    std::atomic<size_t> echoed{0};
    Session client;
    ASSERT_TRUE(client.Start(Client(), true, [&](const Received& received) {
        echoed += received.bytes.size();
        return TRUE;
    }));
    std::vector<std::future<void>> senders;
    for (int i = 0; i < 4; ++i) {
        senders.push_back(std::async(std::launch::async, [&] {
            for (int j = 0; j < 50; ++j) {
                EXPECT_TRUE(Send(client.link, std::string(11000, 'x')));
            }
        }));
    }
    EXPECT_TRUE(WaitUntil([&] { return echoed == 1 + 4 * 50 * 11000; }));
    EXPECT_EQ(m_server.endings.Size(), 0u);
}

TEST_F(TlsLink, BothSidesCheckWhatTheyWereAskedToCheck)
{
    const Identity trusted("client");
    const Identity foreign("foreign");
    const struct {
        const char* name;
        const Identity* pIdentity;
        BYTE verifyMode;
        const char* serverName;
        DWORD error;
    } cases[] = {
        {"mutual", &trusted, 1, "localhost", 0},  {"another name", &trusted, 1, "elsewhere.example", 159},
        {"no certificate", &trusted, 0, "", 159}, {"a stranger's certificate", &foreign, 1, "", 159},
        {"unknown mode", &trusted, 3, "", 17},
    };
    m_server.verifyMode = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LINK_CREATE_COND cond = Client();
        c.pIdentity->ApplyTo(cond, c.verifyMode);
        CopyText(cond.struExtParam.szServerName, c.serverName);
        const LinkPtr link = CreateLink(cond);
        EXPECT_EQ(link ? 0 : LastError(), c.error);
        if (link) {
            EXPECT_EQ(Receive(link, 1), Received{"0"});
        } else if (c.error == 159) {
            EXPECT_EQ(m_server.refusals.Pop(), 7u);
        }
    }
}

TEST_F(TlsLink, AFailedServerHandshakeLeavesTheSocketToItsOwner)
{
    const Socket listener = Socket::Listen();
    const Socket peer = Socket::Connect(listener.Port());
    const Socket accepted = listener.Accept();
    LINK_CREATE_COND cond = AcceptedCond(accepted.Handle(), ENUM_LINK_SSL);
    cond.dwRecvTimeout = 50;

    const Identity missing("missing");
    missing.ApplyTo(cond, 0);
    EXPECT_FALSE(CreateLink(cond));
    EXPECT_EQ(LastError(), 147u);

    m_server.identity.ApplyTo(cond, 0);
    for (const char* first : {"", "GET / HTTP/1.1\r\n\r\n"}) {
        peer.Send(first);
        EXPECT_FALSE(CreateLink(cond));
        EXPECT_EQ(LastError(), 7u);
    }
    EXPECT_TRUE(accepted.Send("still open"));
    EXPECT_TRUE(EndsWith(peer.ReceiveThrough("still open"), "still open"));
}

TEST_F(TlsLink, DestroyingTheServerLinkCutsAStalledHandshakeShort)
{
    const Socket staller = Socket::Connect(m_server.Port());
    staller.Send("\x16\x03\x01");
    ASSERT_TRUE(WaitUntil([&] { return m_server.offered == 1; }));
    EXPECT_FALSE(staller.Readable(Duration(200)));
    auto stopped = std::async(std::launch::async, [&] { m_server.StopListening(); });
    EXPECT_EQ(stopped.wait_for(Duration(15000)), std::future_status::ready);
    EXPECT_EQ(m_server.refusals.Pop(), 7u);
}

TEST(TlsLinkWithoutTheQueue, IsServedByAReceiveThread)
{
    GetCoreGlobalCtrl()->Settings().bAsyncIO = false;
    const RunningCore core;
    TlsEchoServer server;
    LinkPtr link = CreateLink(ClientCond(server.Port(), ENUM_LINK_SSL));
    const std::string data = RandomBytes(50000);
    ASSERT_TRUE(link && Send(link, data));
    EXPECT_TRUE(Receive(link, 1 + data.size()) == Received{"0" + data});
    link.reset();
    const DWORD status = server.endings.Pop().value();
    EXPECT_TRUE(status == 9 || (status == 73 && !ResetsAreVisible())) << status;
}

}  // namespace
