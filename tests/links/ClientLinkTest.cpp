/*
 * Checks client links, and links that adopt an accepted socket, against plain sockets on the same
 * machine. The tests create a link from a condition record, exchange data with the peer socket,
 * and compare the bytes and the status or last error. In those statuses 0 is success, 10 a
 * time-out, 73 the peer's orderly close and 9 a broken or closed link. LinkPtr owns the link, so
 * resetting it closes the connection, while CoreBase_CloseLink closes it and leaves the object
 * usable for further calls.
 */
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "tests/core/LogFixture.h"
#include "tests/links/LinkFixture.h"
#include "tests/support/Bytes.h"

using namespace Ostrel;
using namespace Testing;

namespace {

class ClientLink : public CoreFixture {
protected:
    // Takes a copy of the record because it fills in the port. The system completes the connect
    // from the listener's backlog, so the link can be created before Accept is called.
    LinkPtr Connect(LINK_CREATE_COND cond)
    {
        cond.wServerPort = m_listener.Port();
        LinkPtr link = CreateLink(cond);
        m_peer = m_listener.Accept();
        return link;
    }

    const Socket m_listener = Socket::Listen();
    Socket m_peer;
};

TEST_F(ClientLink, TcpSendsReceivesTimesOutAndSeesTheClose)
{
    const struct {
        DWORD type;
        const char* address;
    } cases[] = {{ENUM_LINK_TCP, kLoopback}, {ENUM_LINK_TCP, kLoopback6}, {ENUM_LINK_TLS, kLoopback}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " to " + c.address);
        const Socket listener = Socket::Listen(0, c.address);
        const LinkPtr link = CreateLink(ClientCond(listener.Port(), c.type, c.address));
        ASSERT_TRUE(link);
        Socket peer = listener.Accept();

        const std::string data = RandomBytes(4000);
        EXPECT_TRUE(Send(link, data));
        EXPECT_EQ(peer.Receive(data.size()), data);

        peer.Send("abc");
        // With TRUE a receive returns as soon as something is there, 3 bytes of the 100 asked for.
        // Without it the call waits for the full count: 7 bytes give "whole, ", and the next 100
        // run into the time-out, which still hands over "part".
        EXPECT_EQ(Receive(link, 100, 0, TRUE), Received{"abc"});
        peer.Send("whole, part");
        EXPECT_EQ(Receive(link, 7), Received{"whole, "});
        EXPECT_EQ(Receive(link, 100, 50), (Received{"part", 10}));
        EXPECT_EQ(Receive(link, 100, 1), (Received{"", 10}));

        char text[48] = {};
        WORD port = 0;
        // 48 bytes is the least that the call takes for the address, even where the text is as
        // short as an IPv4 one.
        EXPECT_FALSE(link->GetServerIP(text, &port, 47));
        EXPECT_TRUE(link->GetServerIP(text, &port, 48) && port == listener.Port());
        EXPECT_TRUE(link->GetLocalAddr(text, &port, 48) && port != listener.Port());
        EXPECT_STREQ(text, c.address);

        // A clear-text link of the TLS kind answers the ALPN question, with 0; a plain one answers nothing.
        DWORD selected = 99;
        // A size of 8 for a 4-byte value is refused and leaves selected alone. That is why the
        // plain TCP link still shows 99 at the end.
        EXPECT_FALSE(Link_GetLinkParam(link.get(), GET_LINK_PARAM_ALPN_SELECTED, nullptr, 0, &selected, 8));
        EXPECT_EQ(Link_GetLinkParam(link.get(), GET_LINK_PARAM_ALPN_SELECTED, nullptr, 0, &selected, 4),
                  c.type == ENUM_LINK_TLS);
        EXPECT_EQ(selected, c.type == ENUM_LINK_TLS ? 0u : 99u);

        peer.Send("last");
        peer.Close();
        // Data sent before the close is not lost: it comes together with the status that tells of
        // the close.
        EXPECT_EQ(Receive(link, 100), (Received{"last", 73}));
    }
}

TEST_F(ClientLink, AFailedCreationSaysWhyAndLeavesNoSocket)
{
    const uint16_t closed = FreePort();
    LINK_CREATE_COND badGroup = ClientCond(0, ENUM_LINK_MCAST);
    // Loopback is a good IPv4 address but not a multicast one, so this fails as a group and not as
    // a text.
    badGroup.pMcastIP = kLoopback;
    const struct {
        const char* name;
        LINK_CREATE_COND cond;
        DWORD error;
        BOOL bUseMemPool = TRUE;
    } cases[] = {
        {"refused", ClientCond(closed), 7},
        {"no address", ClientCond(closed, ENUM_LINK_TCP, nullptr), 17},
        {"address too long", ClientCond(closed, ENUM_LINK_TCP, "0127.000.000.001"), 17},
        {"not an address", ClientCond(closed, ENUM_LINK_UDP, "localhost"), 17},
        {"not a group", badGroup, 70},
        {"unknown type", ClientCond(closed, 3), 41},
        {"SOCKS5 server side off the pool", ClientCond(closed, ENUM_LINK_SOCKS5_SERVER), 41, FALSE},
    };
    // Counted before the failures, so that a socket left open by one of them shows in the
    // comparison at the end.
    const size_t descriptors = DescriptorCount();
    for (const auto& c : cases) {
        EXPECT_FALSE(LinkPtr(CoreBase_CreateLinkEx(&c.cond, c.bUseMemPool, nullptr))) << c.name;
        EXPECT_EQ(LastError(), c.error) << c.name;
    }
    EXPECT_TRUE(OnWindows() || DescriptorCount() == descriptors);
}

TEST_F(ClientLink, AnAdoptedSocketNamesItsPeerOrStaysTheCallers)
{
    // A listening socket has no peer to name, so it is not adopted. It must stay open and with its
    // owner, which the Accept below relies on.
    EXPECT_FALSE(CreateLink(AcceptedCond(m_listener.Handle())));
    m_peer = Socket::Connect(m_listener.Port());
    Socket accepted = m_listener.Accept();
    LINK_CREATE_COND cond = AcceptedCond(accepted.Handle());
    cond.dwServerMode = ENUM_SERVER_WITH_PEER;
    EXPECT_FALSE(CreateLink(cond));

    // The refusal above left the handle with the caller, so it can be offered again. Release gives
    // it up, because from here the link owns it and closes it.
    const LinkPtr link = CreateLink(AcceptedCond(accepted.Release()));
    ASSERT_TRUE(link);
    char text[48] = {};
    WORD port = 0;
    link->GetServerIP(text, &port, sizeof(text));
    EXPECT_STREQ(text, kLoopback);
    EXPECT_EQ(port, m_peer.Port());

    int sendSize = 0;
    int recvSize = 0;
    // The small number in the second call works as a factor: 2 turns the send size of 20000 into
    // 40000, and 0 leaves the receive size at 30000.
    EXPECT_TRUE(link->SetBuffSize(20000, 30000) && link->SetBuffSize(2, 0));
    ZRT_GetBuffSize(cond.socket, &sendSize, &recvSize);
    EXPECT_EQ(std::pair(sendSize, recvSize), std::pair(40000, 30000));
    CoreBase_CloseLink(link.get());
    EXPECT_FALSE(link->SetBuffSize(2, 2));
    EXPECT_EQ(LastError(), 12u);
}

TEST_F(ClientLink, ASendThatRunsOutOfTimeComesBackShort)
{
    const LinkPtr link = Connect(ClientCond(0));
    const std::string data(64 << 20, 'x');
    const int sent = CoreBase_SendDataByLink(link.get(), BytesOf(data), static_cast<int>(data.size()), 200);
    // The peer never reads, so 64 MiB cannot all go out in 200 ms. The result is then a count
    // short of the size, not -1, and the last error tells of the failure.
    EXPECT_TRUE(sent >= 0 && sent < static_cast<int>(data.size())) << sent;
    EXPECT_EQ(LastError(), 8u);
}

TEST_F(ClientLink, ClosingEndsABlockedReceiveAndSendOnAHighDescriptor)
{
    RaiseDescriptorLimit();
    // With 1,100 sockets open first, the link's descriptor lies above 1023, the highest that
    // select can handle on Linux. The raised limit makes room for them.
    std::vector<Socket> crowd(1100);
    for (Socket& socket : crowd) {
        socket = Socket::Udp();
    }
    LINK_CREATE_COND cond = ClientCond(0);
    cond.dwRecvTimeout = cond.dwSendTimeout = kForever;
    const LinkPtr link = Connect(cond);
    auto received = std::async(std::launch::async, [&] { return Receive(link, 10); });
    auto sent = std::async(std::launch::async, [&] { return Send(link, std::string(64 << 20, 'x')); });
    // Data at the peer proves that the send has begun, and the 200 ms without a result that it is
    // blocked. Only then does the close test what it should, as neither call has a time-out of its
    // own.
    ASSERT_TRUE(m_peer.Readable(kPatience));
    EXPECT_EQ(sent.wait_for(Duration(200)), std::future_status::timeout);

    CoreBase_CloseLink(link.get());
    EXPECT_EQ(received.get(), (Received{"", 9}));
    EXPECT_FALSE(sent.get());
    EXPECT_FALSE(Send(link, "late"));
}

// Each way of sending logs the functions of its own path when the link's socket is gone.
TEST_F(ClientLink, ASendOnAClosedLinkFailsAndSaysWhere)
{
    const LinkPtr link = Connect(ClientCond(0));
    CoreBase_CloseLink(link.get());
    // Created after the close, so that it captures what the sends log and not what closing does.
    CapturedLog log;
    const struct {
        std::function<int()> send;
        std::vector<std::string> lines;
    } cases[] = {
        {[&] { return CoreBase_SendDataByLink(link.get(), BytesOf("x"), 1, 0); },
         {"CoreBase_SplittingSendWithTimeout, Invalid Param",
          "CLinkTCP::SendData, CoreBase_SplittingSendWithTimeout Failed"}},
        {[&] {
             const ZRT_SEND_BUF_T bufs[] = {{"head", 4}, {"body", 4}};
             return Link_SendGatheredByLink(link.get(), bufs, 2, 0);
         },
         {"CoreBase_SplittingSendGatheredWithTimeout, Invalid Param",
          "CLinkBase::SplittingSend, CoreBase_SplittingSendGatheredWithTimeout Failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        // A closed link gives -1, where a send cut short by its time-out gives a count of 0 or
        // more. The last error is 8 in both cases, so only the result tells them apart.
        EXPECT_EQ(c.send(), -1);
        EXPECT_EQ(LastError(), 8u);
        const std::string written = log.Take();
        for (const std::string& line : c.lines) {
            EXPECT_THAT(written, testing::HasSubstr(line));
        }
    }
}

// What a send that the time-out cut short left in the system's buffer must not trickle out after the close.
TEST_F(ClientLink, AnAcceptedLinkWhoseSendFellShortClosesWithAReset)
{
    const Socket device = Socket::Connect(m_listener.Port());
    LinkPtr accepted = CreateLink(AcceptedCond(m_listener.Accept().Release()));
    ASSERT_TRUE(accepted);
    const std::string data(64 << 20, 'x');
    const int size = static_cast<int>(data.size());
    // The device reads nothing, so the buffers on both sides fill up and unsent data remains when
    // the link goes.
    EXPECT_LT(CoreBase_SendDataByLink(accepted.get(), BytesOf(data), size, 100), size);
    accepted.reset();
    EXPECT_TRUE(device.EndsInReset() || !ResetsAreVisible());
}

TEST_F(ClientLink, ClosingResetsTheConnection)
{
    LinkPtr link = Connect(ClientCond(0));
    LINK_IP_ADDR_INFO info = {};
    EXPECT_TRUE(link->GetIPAddrInfo(&info));
    EXPECT_EQ(info.dwIPv4, 0x7F000001u);

    const LinkPtr peer = CreateLink(AcceptedCond(m_peer.Release()));
    link.reset();
    // 9 tells of a reset. An orderly close, 73, is accepted only where the platform does not let
    // resets be seen.
    const DWORD status = Receive(peer, 1).status;
    EXPECT_TRUE(status == 9 || (status == 73 && !ResetsAreVisible())) << status;
}

TEST_F(ClientLink, AnAsynchronousLinkConnectsAndSendsThroughTheQueue)
{
    LINK_CREATE_COND cond = ClientCond(0);
    cond.struExtParam.byAsync = 1;
    // Declared before the link, so that it outlives it: the receive asked for below gets no data
    // and may hold the buffer until the link is closed.
    BYTE answer[8] = {};
    LinkPtr link = Connect(cond);
    ASSERT_TRUE(link && m_peer);

    WORD port = 0;
    ZRT_ADDR_T from = {};
    ZRT_GetAddrBySockFd(static_cast<ZRT_SOCKET>(m_peer.Handle()), nullptr, &from);
    EXPECT_TRUE(Link_GetLinkParam(link.get(), GET_LINK_PARAM_LOCAL_PORT, nullptr, 0, &port, sizeof(port)));
    EXPECT_EQ(port, ZRT_GetAddrPort(&from));

    // Nothing reports the end of the connect, before which a send may be refused.
    const std::string data = RandomBytes(25000);
    // The send is repeated until it is taken. A refused one must put nothing on the wire, or the
    // bytes that the peer reads next would not match.
    EXPECT_TRUE(WaitUntil([&] { return Send(link, data); }));
    EXPECT_EQ(m_peer.Receive(data.size()), data);
    EXPECT_TRUE(CoreBase_RecvDataByLink(link.get(), answer, sizeof(answer), nullptr, TRUE));
    link.reset();
    EXPECT_TRUE(m_peer.WaitForClose());
}

TEST_F(ClientLink, UdpExchangesDatagramsWithItsServerAlone)
{
    const Socket server = Socket::Udp();
    const LinkPtr link = CreateLink(ClientCond(server.Port(), ENUM_LINK_UDP));
    ASSERT_TRUE(link && Send(link, "ping"));
    const Datagram ping = server.ReceiveFrom().value();
    EXPECT_EQ(ping.bytes, "ping");

    // Sent before the server's answer, so if the link let it through it would be received first,
    // or else in place of the time-out at the end.
    Socket::Udp().SendTo("stranger", ping.port);
    server.SendTo("pong", ping.port);
    EXPECT_EQ(Receive(link, 100, 0, TRUE), Received{"pong"});
    EXPECT_EQ(Receive(link, 100, 20, TRUE), (Received{"", 10}));
}

TEST_F(ClientLink, MembersOfAMulticastGroupHearEachOther)
{
    LINK_CREATE_COND cond = ClientCond(0, ENUM_LINK_MCAST);
    cond.pMcastIP = "239.255.77.1";
    cond.wMcastPort = FreePort();
    const LinkPtr speaker = CreateLink(cond);
    // Error 70 also stands for a bad group, but this one is valid, so here it means that the
    // machine cannot join. Other errors fail at the assertion below.
    if (!speaker && LastError() == 70) {
        GTEST_SKIP() << "this machine has no route for multicast";
    }
    const LinkPtr listener = CreateLink(cond);
    ASSERT_TRUE(speaker && listener && Send(speaker, "to all"));
    EXPECT_EQ(Receive(listener, 100, 0, TRUE), Received{"to all"});
}

// Uses TEST without the fixture, so that no core is running when the links are asked for.
TEST(LinkFacade, NeedsARunningCore)
{
    EXPECT_FALSE(CreateLink(ClientCond(1)));
    EXPECT_EQ(CoreBase_GetLastError(), 3u);
    const SERVER_LINK_COND cond = {};
    EXPECT_EQ(CoreBase_CreateServerLink(&cond), -1);
    EXPECT_EQ(CoreBase_GetLastError(), 41u);
}

}  // namespace
