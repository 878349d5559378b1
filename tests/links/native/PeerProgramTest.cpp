// Linux only: the peers are the openssl, socat and python3 programs.
#include <list>
#include <vector>

#include "src/Base/Utils/Text.h"
#include "tests/links/TlsFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/posix/Process.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Arguments = std::vector<std::string>;

Arguments operator+(Arguments first, const Arguments& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

std::string Endpoint(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

Arguments OpenSslClient(uint16_t port)
{
    return {"openssl", "s_client", "-connect", Endpoint(port), "-nocommands"};
}

class PeerProgram : public CoreFixture {
protected:
    // Answers each line with its reverse.
    Arguments OpenSslServer(const std::string& name) const
    {
        return {"openssl", "s_server",   "-rev", "-accept", Endpoint(m_port), "-cert", CertificateFile(name),
                "-key",    KeyFile(name)};
    }

    const uint16_t m_port = FreePort();
};

TEST_F(PeerProgram, TcpLinkTalksToSocat)
{
    const Process socat(
        {"socat", "TCP4-LISTEN:" + std::to_string(m_port) + ",bind=127.0.0.1,fork", "SYSTEM:head -c 5"});
    ASSERT_TRUE(WaitForListener(m_port));
    const LinkPtr link = CreateLink(ClientCond(m_port));
    ASSERT_TRUE(link && Send(link, "hello"));
    EXPECT_EQ(Receive(link, 100), (Received{"hello", 73}));
}

TEST_F(PeerProgram, TlsLinkNamesTheServerAndShowsItsCertificate)
{
    // Only a client that asks for localhost is shown the certificate that it trusts.
    const Process server(OpenSslServer("foreign") + Arguments{"-servername", "localhost", "-cert2",
                                                              CertificateFile("server"), "-key2", KeyFile("server"),
                                                              "-Verify", "1", "-verify_return_error", "-CAfile",
                                                              CertificateFile("ca")});
    ASSERT_TRUE(WaitForListener(m_port));
    const Identity identity("client");
    LINK_CREATE_COND cond = ClientCond(m_port, ENUM_LINK_SSL);
    identity.ApplyTo(cond, 1);
    EXPECT_FALSE(CreateLink(cond));
    EXPECT_EQ(LastError(), 159u);

    CopyText(cond.struExtParam.szServerName, "localhost");
    const LinkPtr link = CreateLink(cond);
    ASSERT_TRUE(link && Send(link, "abc\n"));
    EXPECT_EQ(Receive(link, 4), Received{"cba\n"});
    EXPECT_TRUE(Send(link, "CLOSE\n"));
    EXPECT_EQ(Receive(link, 4), (Received{"", 73}));
}

TEST_F(PeerProgram, TlsLinkLearnsWhetherTheServerChoseH2)
{
    const Process server(OpenSslServer("server") + Arguments{"-alpn", "h2,http/1.1"});
    ASSERT_TRUE(WaitForListener(m_port));
    for (const std::string_view offer : {kAlpnBoth, kAlpnHttp11}) {
        LINK_CREATE_COND cond = ClientCond(m_port, ENUM_LINK_SSL);
        SetAlpn(cond, offer);
        EXPECT_EQ(AlpnSelected(CreateLink(cond).get()), offer == kAlpnBoth ? 1u : 0u);
    }
}

TEST_F(PeerProgram, TlsServerEchoesToParallelClientsAmongGarbageAndReportsEachCloseOnce)
{
    TlsEchoServer server;
    const std::string data = ToHex(RandomBytes(1 << 20));
    std::list<Process> clients;
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back(OpenSslClient(server.Port()) +
                             Arguments{"-quiet", "-no_ign_eof", "-alpn", i % 2 ? "h2" : "http/1.1"});
        Socket::Connect(server.Port()).Send(RandomBytes(100, i));
    }
    int i = 0;
    for (Process& client : clients) {
        const std::string expected = std::to_string(i++ % 2) + data;
        ASSERT_TRUE(client.Write(data));
        EXPECT_TRUE(WaitUntil([&] { return client.Output().size() >= expected.size(); }));
        EXPECT_TRUE(client.Output() == expected);
        client.CloseInput();
        EXPECT_EQ(server.endings.Pop(), 9u);
        EXPECT_TRUE(client.Wait());
        EXPECT_EQ(server.refusals.Pop(), 7u);
    }
    EXPECT_EQ(server.endings.Size(), 0u);
}

TEST_F(PeerProgram, TlsServerKeepsItsCiphersAndVersionAfterAnH2Client)
{
    TlsEchoServer server;
    const struct {
        Arguments options;
        bool connects;
    } cases[] = {{{"-alpn", "h2"}, true}, {{"-cipher", "ECDHE-RSA-AES128-SHA"}, false}, {{"-tls1_3"}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(RunProgram(OpenSslClient(server.Port()) + c.options).status == 0, c.connects) << c.options[0];
    }
}

TEST_F(PeerProgram, TlsServerReportsABrokenRecordWhileTheSocketStaysOpen)
{
    TlsEchoServer server;
    const Process client({"python3", "-c", R"(
import os, socket, ssl, sys
tls = ssl._create_unverified_context().wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1]))))
tls.recv(1)
os.write(tls.fileno(), b"\x17\x03\x03\x00\x40" + bytes(64))
sys.stdin.read()
)",
                          std::to_string(server.Port())});
    EXPECT_EQ(server.endings.Pop(), 9u);
}

}  // namespace
