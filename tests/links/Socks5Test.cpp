#include <future>

#include "src/Base/Transmit/LinkTCPSocks5Server.h"
#include "src/Base/Utils/Text.h"
#include "tests/links/LinkFixture.h"
#include "tests/support/Bytes.h"

using namespace Ostrel;
using namespace Testing;

namespace {

constexpr BYTE kProxyID = 7;
constexpr DWORD kBrief = 100;  // for peers that leave a message unfinished

class Socks5 : public CoreFixture {
protected:
    Socks5() { SetProxy(kLoopback, m_proxy.Port()); }

    static void SetProxy(const char* address, uint16_t port)
    {
        PROXY_INFO proxy = {};
        CopyText(proxy.szIP, address);
        proxy.wPort = port;
        EXPECT_TRUE(Core().SetProxyByID(kProxyID, proxy));
    }

    static LINK_CREATE_COND Through(const char* target)
    {
        LINK_CREATE_COND cond = ClientCond(8000, ENUM_LINK_SOCKS5, target);
        cond.byProxyID = kProxyID;
        return cond;
    }

    // A proxy that says all it has to say at once, and keeps the connection.
    std::future<Socket> Script(const std::string& hex) const
    {
        return std::async(std::launch::async, [this, hex] {
            Socket peer = m_proxy.Accept();
            peer.Send(FromHex(hex));
            return peer;
        });
    }

    static LinkPtr Adopt(Socket& accepted, DWORD timeout = kForever)
    {
        LINK_CREATE_COND cond = AcceptedCond(accepted.Handle(), ENUM_LINK_SOCKS5_SERVER);
        cond.dwRecvTimeout = timeout;
        LinkPtr link = CreateLink(cond);
        if (link) {
            accepted.Release();
        }
        return link;
    }

    const Socket m_proxy = Socket::Listen();
};

TEST_F(Socks5, ClientAsksForItsServerAndReadsNoByteBeyondTheReply)
{
    const std::string ipv6 = "20010db8000000000000000000000009";
    const struct {
        const char* target;
        std::string request, answer;
    } cases[] = {
        {"192.0.2.9", "01 c0000209", "0580 05000001 00000000 0000"},
        {"192.0.2.9", "01 c0000209", "0500 05000003 0a" + ToHex("proxy.test") + "0438"},
        {"2001:db8::9", "04" + ipv6, "0580 05000004" + ipv6 + "0438"},
    };
    for (const bool multiplex : {false, true}) {
        Core().Settings().bPortMultiplex = multiplex;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.answer);
            auto proxy = Script(c.answer + ToHex("data"));
            const LinkPtr link = CreateLink(Through(c.target));
            ASSERT_TRUE(link && Send(link, "!"));
            EXPECT_EQ(Receive(link, 4), Received{"data"});
            const std::string expected = FromHex("050180 050100" + c.request + "1f40") + "!";
            EXPECT_EQ(ToHex(proxy.get().Receive(expected.size())), ToHex(expected));
        }
    }
}

TEST_F(Socks5, ClientFailsUnlessTheProxyGrantsTheRequestInFull)
{
    const std::string granted = "05000001 00000000 0000";
    const std::pair<const char*, std::string> cases[] = {
        {"version 4", "0400" + granted},
        {"no acceptable method", "05ff" + granted},
        {"a method that needs a password", "0502" + granted},
        {"half a method reply", "05"},
        {"connection refused", "0580 05050001 00000000 0000"},
        {"unknown address type", "0580 05000009 00000000 0000"},
        {"half an address", "0580 05000001 0000"},
        {"half a name", "0580 05000003 0a 6162"},
    };
    for (const auto& [name, answer] : cases) {
        SCOPED_TRACE(name);
        auto proxy = Script(answer);
        LINK_CREATE_COND cond = Through("192.0.2.9");
        cond.dwRecvTimeout = kBrief;
        EXPECT_FALSE(CreateLink(cond));
        EXPECT_TRUE(proxy.get().WaitForClose());
    }

    SetProxy(kLoopback, FreePort());
    EXPECT_FALSE(CreateLink(Through("192.0.2.9")));
    EXPECT_EQ(LastError(), 7u);
    SetProxy("not an address", 1080);
    EXPECT_FALSE(CreateLink(Through("192.0.2.9")));
    EXPECT_EQ(LastError(), 17u);
}

TEST_F(Socks5, ServerGrantsRequestsAndTellsWhatWasAskedFor)
{
    const std::string ipv6 = "20010db8000000000000000000000009";
    const std::string longest(128, 'n');
    const struct {
        std::string methods, selected, address, host;
        DWORD ipv4;
    } cases[] = {
        {"01 00", "00", "01 c0000209", "", 0xC0000209},
        {"03 00 02 80", "80", "04" + ipv6, FromHex(ipv6), 0},
        {"02 80 00", "80", "03 80" + ToHex(longest), longest, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.methods);
        const Socket client = Socket::Connect(m_proxy.Port());
        client.Send(FromHex("05" + c.methods + "050100" + c.address + "1f40") + "data");
        Socket accepted = m_proxy.Accept();
        const LinkPtr link = Adopt(accepted);
        ASSERT_TRUE(link);
        EXPECT_EQ(ToHex(client.Receive(12)), "05" + c.selected + "05000001000000000000");
        EXPECT_EQ(Receive(link, 4), Received{"data"});

        auto& server = dynamic_cast<CLinkTCPSocks5Server&>(*link);
        BYTE host[129];
        WORD port = 0;
        ASSERT_TRUE(server.GetRequestAddr(host, &port));
        EXPECT_EQ(AsBytes(host, sizeof(host)), c.host + std::string(sizeof(host) - c.host.size(), '\0'));
        EXPECT_EQ(ZRT_Ntohs(port), 8000);
        EXPECT_EQ(ZRT_Ntohl(server.GetRequestIPv4()), c.ipv4);
    }
}

TEST_F(Socks5, ServerRefusesBadRequestsAndLeavesTheSocketToItsOwner)
{
    const struct {
        const char* name;
        std::string sent, reply;
    } cases[] = {
        {"no methods", "05 00", ""},
        {"password only", "05 01 02", ""},
        {"half the methods", "05 02 00", ""},
        {"bind", "050100 05020001 c0000209 1f40", "0500"},
        {"version 4", "050100 04010001 c0000209 1f40", "0500"},
        {"unknown address type", "050100 05010009 c0000209 1f40", "0500"},
        {"half a port", "050100 05010001 c0000209 1f", "0500"},
        {"a name of 129 bytes", "050100 05010003 81" + ToHex(std::string(129, 'n')) + "1f40", "0500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Socket client = Socket::Connect(m_proxy.Port());
        client.Send(FromHex(c.sent));
        Socket accepted = m_proxy.Accept();
        ASSERT_TRUE(accepted.Readable(kPatience));
        ASSERT_FALSE(Adopt(accepted, kBrief));
        EXPECT_TRUE(accepted.Send("."));
        EXPECT_EQ(client.ReceiveThrough("."), FromHex(c.reply) + ".");
    }

    EXPECT_FALSE(CreateLink(ClientCond(m_proxy.Port(), ENUM_LINK_SOCKS5_SERVER)));
    EXPECT_EQ(LastError(), 17u);
}

TEST_F(Socks5, ClientAndServerUnderstandEachOther)
{
    for (const BYTE async : {0, 1}) {
        auto server = std::async(std::launch::async, [this] {
            Socket accepted = m_proxy.Accept();
            return Adopt(accepted);
        });
        LINK_CREATE_COND cond = Through("192.0.2.9");
        cond.struExtParam.byAsync = async;
        const LinkPtr client = CreateLink(cond);
        const LinkPtr proxy = server.get();
        ASSERT_TRUE(client && proxy && Send(client, "ping"));
        EXPECT_EQ(Receive(proxy, 4), Received{"ping"});
    }
}

}  // namespace
