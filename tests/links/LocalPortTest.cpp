#include <thread>
#include <vector>

#include "src/Base/PortPool/PortMultiplexList.h"
#include "src/Base/PortPool/PortPool.h"
#include "tests/links/LinkFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

constexpr DWORD kTcp = 0;
constexpr DWORD kUdp = 1;

PEER_KEY Peer(WORD port, const char* address = "192.0.2.1", int family = ZRT_AF_INET)
{
    ZRT_ADDR_T peer = {};
    EXPECT_EQ(ZRT_MakeAddrByString(family, address, port, &peer), 0);
    return PEER_KEY(peer);
}

WORD LocalPortOf(const LinkPtr& link)
{
    WORD port = 0;
    EXPECT_TRUE(Link_GetLinkParam(link.get(), GET_LINK_PARAM_LOCAL_PORT, nullptr, 0, &port, sizeof(port)));
    char address[48];
    WORD bound = 0;
    EXPECT_TRUE(link && link->GetLocalAddr(address, &bound, sizeof(address)));
    EXPECT_EQ(port, bound);
    return bound;
}

class LocalPort : public CoreFixture {
protected:
    // Links with a port of their own bind to the machine's address, from which Windows does not reach the loopback.
    LocalPort() { Core().GetLocalIPv4Str(m_address); }
    const char* Address() const { return m_address[0] ? m_address : kLoopback; }

    void UsePoolOfOnePort() const
    {
        CORE_SETTINGS& settings = Core().Settings();
        settings.struTcpPortRange = settings.struUdpPortRange = PORT_RANGE_CFG{m_port, m_port};
        settings.bTcpPortRange = settings.bUdpPortRange = true;
    }

    Socket Listen() const { return Socket::Listen(0, Address()); }

    LinkPtr LinkTo(const Socket& server, DWORD type = ENUM_LINK_TCP, BYTE async = 0) const
    {
        LINK_CREATE_COND cond = ClientCond(server.Port(), type, Address());
        cond.struExtParam.byAsync = async;
        return CreateLink(cond);
    }

    static void FillTcpList(const PEER_KEY& key)
    {
        for (WORD port = 1; port <= 400; ++port) {
            ASSERT_TRUE(Core().InsertPortList(kTcp, key, port));
        }
    }

    const uint16_t m_port = FreePort();

private:
    char m_address[17] = {};
};

TEST_F(LocalPort, PoolHoldsTheFirst599PortsOfItsRangeInOrder)
{
    CTcpPortPool pool;
    pool.ReleasePort(1000);
    EXPECT_EQ(pool.GetPort(ZRT_AF_INET), 0);

    pool.SetRange({1000, 65535});
    EXPECT_FALSE(pool.Push(7));
    for (DWORD turn = 0; turn < 1300; ++turn) {
        const auto port = static_cast<WORD>(pool.Front());
        ASSERT_EQ(port, 1000 + turn % 599);
        pool.Pop();
        pool.ReleasePort(999);
        pool.ReleasePort(static_cast<WORD>(pool.Front()));  // it is there already
        ASSERT_EQ(pool.Size(), 598u);
        pool.ReleasePort(port);
    }
}

TEST_F(LocalPort, LinksBorrowPoolPortsAndGiveThemBack)
{
    UsePoolOfOnePort();
    const Socket server = Listen();
    const std::pair<DWORD, BYTE> kinds[] = {{ENUM_LINK_TCP, 0}, {ENUM_LINK_TCP, 1}, {ENUM_LINK_UDP, 0}};
    for (const auto& [type, async] : kinds) {
        SCOPED_TRACE(::testing::Message() << "type " << type << ", async " << int{async});
        const LinkPtr link = LinkTo(server, type, async);
        ASSERT_TRUE(link) << LastError();
        EXPECT_EQ(LocalPortOf(link), m_port);
        EXPECT_FALSE(LinkTo(server, type));
        EXPECT_EQ(LastError(), 104u);
    }

    EXPECT_FALSE(CreateLink(ClientCond(FreePort(), ENUM_LINK_TCP, Address())));
    EXPECT_EQ(LastError(), 7u);
    EXPECT_EQ(Core().GetTcpPort(ZRT_AF_INET), m_port);
    {
        const Socket squatter = Socket::Udp(m_port, Address());
        EXPECT_EQ(Core().GetUdpPort(ZRT_AF_INET), 0);
    }
    EXPECT_EQ(Core().GetUdpPort(ZRT_AF_INET), m_port);
}

TEST_F(LocalPort, DifferentPeersShareAPortAndTheSamePeerDoesNot)
{
    Core().Settings().bPortMultiplex = true;
    const Socket first = Listen();
    const Socket second = Listen();
    for (const BYTE async : {0, 1}) {
        std::vector<LinkPtr> links;
        for (const Socket* server : {&first, &second, &first}) {
            ASSERT_TRUE(links.emplace_back(LinkTo(*server, ENUM_LINK_TCP, async))) << LastError();
        }
        EXPECT_EQ(LocalPortOf(links[0]), LocalPortOf(links[1]));
        EXPECT_NE(LocalPortOf(links[0]), LocalPortOf(links[2]));
        EXPECT_EQ(Core().GetPortMultiTotalNum(kTcp), 2);
        EXPECT_EQ(Core().GetPortMultiTotalNum(kUdp), 0);
        links.clear();
        EXPECT_EQ(Core().GetPortMultiTotalNum(kTcp), 0);
    }
}

TEST_F(LocalPort, SharedPoolPortReturnsWithItsLastUser)
{
    UsePoolOfOnePort();
    Core().Settings().bPortMultiplex = true;
    const Socket first = Listen();
    const Socket second = Listen();
    LinkPtr a = LinkTo(first);
    LinkPtr b = LinkTo(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(LocalPortOf(b), m_port);
    EXPECT_FALSE(LinkTo(first));
    EXPECT_EQ(LastError(), 104u);

    // Destroying a closed link must not take away the place that its successor now has.
    CoreBase_CloseLink(a.get());
    LinkPtr successor = LinkTo(first);
    ASSERT_TRUE(successor);
    a.reset();
    b.reset();
    EXPECT_EQ(Core().GetPortMultiTotalNum(kTcp), 1);
    successor.reset();
    EXPECT_EQ(Core().GetTcpPort(ZRT_AF_INET), m_port);
}

TEST_F(LocalPort, FullListRefusesLinksAndLosesNoPoolPort)
{
    Core().Settings().bPortMultiplex = true;
    const Socket server = Listen();
    FillTcpList(Peer(server.Port(), Address()));
    EXPECT_FALSE(LinkTo(server));
    EXPECT_EQ(LastError(), 187u);

    UsePoolOfOnePort();
    EXPECT_FALSE(LinkTo(server));
    EXPECT_EQ(LastError(), 187u);
    EXPECT_EQ(Core().GetTcpPort(ZRT_AF_INET), m_port);

    CoreBase_Fini();
    ASSERT_TRUE(CoreBase_Init());
    EXPECT_EQ(Core().GetPortMultiTotalNum(kTcp), 0);
    UsePoolOfOnePort();
    EXPECT_EQ(Core().GetTcpPort(ZRT_AF_INET), m_port);
}

TEST_F(LocalPort, PortTakes256PeersFromManyThreads)
{
    const PEER_KEY founder = Peer(1, "2001:db8::1", ZRT_AF_INET6);
    ASSERT_TRUE(Core().InsertPortList(kUdp, founder, 5000));
    Mailbox<WORD> admitted;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (WORD peer = 300, port = 0; peer > 0; --peer) {
                if (Core().AddPortListAddr(kUdp, Peer(peer), &port) && port == 5000) {
                    admitted.Push(peer);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(admitted.Size(), 255u);

    BOOL freed = TRUE;
    EXPECT_FALSE(Core().DeletePortList(kUdp, 5001, founder, &freed) || freed);
    while (admitted.Size() > 0) {
        EXPECT_TRUE(Core().DeletePortList(kUdp, 5000, Peer(*admitted.Pop()), &freed) && !freed);
    }
    EXPECT_TRUE(Core().DeletePortList(kUdp, 5000, founder, &freed) && freed);
}

}  // namespace
