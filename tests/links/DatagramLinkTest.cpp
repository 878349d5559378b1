/*
 * Checks datagram server links from outside, through sockets and the echo server, and CServerRoute
 * by itself. The link tests cover what is echoed, dropped or refused, and how a link ends. The
 * Router tests play the part of the route's owner: Arrive hands in a client's datagram, the
 * callbacks record what the route does with it, and answers written to m_sockOut come back through
 * m_sent.
 */
#include "src/Base/Transmit/ServerRoute.h"
#include "src/Base/Utils/Text.h"
#include "tests/links/DatagramFixture.h"
#include "tests/support/Bytes.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using DatagramLink = CoreFixture;

std::string Next(const Socket& socket)
{
    return socket.ReceiveFrom().value_or(Datagram{"(nothing)", "", 0}).bytes;
}

TEST_F(DatagramLink, EchoesWholeDatagramsAndDropsEmptyAndOversizedOnes)
{
    // Takes handle 0, so that the servers below get another one. Otherwise the check of
    // iLinkHandle could not tell the fixed 0 of plain UDP from a real handle.
    const DatagramEcho holdsHandleZero(ENUM_TRANSPORT_UDP);
    const struct {
        BYTE transport;
        const char* address;
        DWORD kind;
    } cases[] = {
        {ENUM_TRANSPORT_UDP, kLoopback, 1}, {ENUM_TRANSPORT_UDP, kLoopback6, 1}, {ENUM_TRANSPORT_DQX, kLoopback, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.transport} << " on " << c.address);
        DatagramEcho server(c.transport, c.address);
        const Socket peer = Socket::Udp(0, c.address);
        // 14 is the length of the text. Sending to a port where nobody listens must not end the
        // link, which the echoes below prove.
        EXPECT_EQ(server.SendTo(c.address, FreePort(), "nobody listens"), 14);
        peer.SendTo("", server.link.port, c.address);
        // One byte more than the largest datagram that is echoed. This one and the empty one go
        // first, so an echo of either would turn up in the first comparison below.
        ASSERT_TRUE(peer.SendTo(RandomBytes(32769), server.link.port, c.address));

        for (const std::string& bytes : {RandomBytes(1), RandomBytes(32768)}) {
            ASSERT_TRUE(peer.SendTo(bytes, server.link.port, c.address));
            ASSERT_TRUE(Next(peer) == bytes);
            const SERVER_LINK_MSG msg = *server.messages.Pop();
            EXPECT_EQ(msg.dwMsgType, 0u);
            EXPECT_EQ(msg.dwDataKind, c.kind);
            EXPECT_EQ(msg.iLinkHandle, c.transport == ENUM_TRANSPORT_UDP ? 0 : server.link.handle);
            EXPECT_STREQ(msg.szPeerIP, c.address);
        }

        const char* const otherFamily = Contains(c.address, ":") ? kLoopback : kLoopback6;
        for (const char* address : {otherFamily, "nonsense", "", static_cast<const char*>(nullptr)}) {
            EXPECT_EQ(server.SendTo(address, peer.Port(), "x"), -1);
            EXPECT_EQ(LastError(), 8u);
        }

        // It does not wait for the receive time-out, and it frees the port.
        server.link.Destroy();
        EXPECT_TRUE(Socket::Udp(server.link.port, c.address));
    }
}

TEST_F(DatagramLink, RefusesAddressesThatItCannotBind)
{
    // Keeps its port occupied, so that the first case fails at binding, with 72, and not at
    // reading the address, with 17.
    const Socket taken = Socket::Udp();
    const struct {
        BYTE transport;
        const char* address;
        uint16_t port;
        DWORD error;
    } cases[] = {
        {ENUM_TRANSPORT_UDP, kLoopback, taken.Port(), 72},
        {ENUM_TRANSPORT_UDP, "nonsense", 0, 17},
        {ENUM_TRANSPORT_DQX, "::", 0, 72},
        {ENUM_TRANSPORT_DQX, "nonsense", 0, 17},
        {ENUM_TRANSPORT_DQX_DTLS, "::", 0, 72},
        {ENUM_TRANSPORT_DQX_DTLS, "nonsense", 0, 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.transport} << " on " << c.address);
        SERVER_LINK_COND cond = DatagramCond(c.transport, c.address);
        cond.wPort = c.port;
        EXPECT_EQ(CoreBase_CreateServerLink(&cond), -1);
        EXPECT_EQ(LastError(), c.error);
    }
}

TEST_F(DatagramLink, MayBeDestroyedFromItsCallback)
{
    Mailbox<BOOL> destroyed;
    ServerLink server(
        [&](SERVER_LINK_MSG& msg) {
            destroyed.Push(Interim_DestroyServerLink(msg.iLinkHandle));
            return TRUE;
        },
        DatagramCond(ENUM_TRANSPORT_DQX));
    // Counted with the link running. The callback must be able to end the link without waiting for
    // itself, and the count then has to fall, which shows that the link's thread is gone.
    const size_t threads = ThreadCount();
    Socket::Udp().SendTo("x", server.port);
    EXPECT_EQ(destroyed.Pop(), TRUE);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() < threads; }));
}

class Router : public CoreFixture {
protected:
    // The callbacks are plain functions, so they get the fixture back through pThis. The first
    // keeps the route's outer socket and accepts or refuses the client, the second collects what
    // goes back to the client, with its key in front, and the third counts the posts.
    Router()
    {
        const SERVER_ROUTE_MSG callbacks = {
            [](void* pThis, ZRT_SOCKET sockOut, const ZRT_ADDR_T*) -> BOOL {
                static_cast<Router*>(pThis)->m_sockOut = sockOut;
                return static_cast<Router*>(pThis)->m_accept;
            },
            [](void* pThis, const BYTE* pBuf, DWORD dwLen, const ZRT_ADDR_T* pClient) -> BOOL {
                static_cast<Router*>(pThis)->m_sent.Push(ClientKey(*pClient) + " " + std::string(AsBytes(pBuf, dwLen)));
                return TRUE;
            },
            [](void* pThis, const ZRT_ADDR_T*) -> BOOL { return ++static_cast<Router*>(pThis)->m_posts; }, this};
        EXPECT_TRUE(m_router.Start(&callbacks));
    }

    bool Arrive(WORD clientPort)
    {
        ZRT_ADDR_T client = {};
        ZRT_MakeAddrByString(ZRT_AF_INET, "192.0.2.1", clientPort, &client);
        return m_router.ProcessRecvedClientData(BytesOf("in"), 2, &client);
    }

    ZRT_SOCKET m_sockOut = ZRT_INVALID_SOCKET;
    bool m_accept = true;
    int m_posts = 0;
    Mailbox<std::string> m_sent;
    CServerRoute m_router;
};

TEST_F(Router, CarriesAClientsDatagramsInOrderAndNobodyElses)
{
    ASSERT_TRUE(Arrive(1));
    EXPECT_EQ(m_posts, 0);
    ASSERT_TRUE(Arrive(1));
    EXPECT_EQ(m_posts, 1);

    char buffer[8];
    ZRT_ADDR_T sockIn = {};
    ASSERT_EQ(ZRT_WaitReadable(m_sockOut, kForever), 1);
    ASSERT_EQ(ZRT_RecvFrom(m_sockOut, buffer, sizeof(buffer), &sockIn), 2);
    // Comes from another socket than m_sockOut, so the route must drop it. If it did not, it would
    // be the first thing in m_sent.
    Socket::Udp().SendTo("intruder", ZRT_GetAddrPort(&sockIn));
    for (char c = 'A'; c <= 'z'; ++c) {
        ZRT_SendTo(m_sockOut, &c, 1, &sockIn);
    }
    // Retiring the route must not lose what is already on its way: the 58 datagrams from 'A' to
    // 'z' still have to come out, in order.
    m_router.RetireRoute("192.0.2.1:1");
    for (char c = 'A'; c <= 'z'; ++c) {
        ASSERT_EQ(m_sent.Pop(), std::string("192.0.2.1:1 ") + c);
    }
}

TEST_F(Router, HoldsABoundedNumberOfRoutes)
{
    m_accept = false;
    EXPECT_FALSE(Arrive(1));
    // A refused client leaves no route behind, so port 1 can be used again in the loop below.
    EXPECT_FALSE(m_router.HasRoute("192.0.2.1:1"));

    m_accept = true;
    for (WORD port = 1; port <= CServerRoute::kMaxRoutes; ++port) {
        ASSERT_TRUE(Arrive(port));
    }
    EXPECT_FALSE(Arrive(1000));
    // Ending one route makes room for exactly one more: 1000 takes the place of 77, and 77 is then
    // refused in its turn. This needs kMaxRoutes to lie between 77 and 999.
    m_router.RetireRoute("192.0.2.1:77");
    EXPECT_TRUE(Arrive(1000));
    EXPECT_FALSE(Arrive(77));
}

}  // namespace
