// Linux only: the peers are the curl, socat and openssl programs.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <vector>

#include "src/Base/Transmit/LinkTCPSocks5Server.h"
#include "src/Base/Transmit/ServerLinkDQXDTLS.h"
#include "tests/links/DatagramFixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/posix/Process.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using DatagramProgram = CoreFixture;
using Socks5Program = CoreFixture;

std::string AddressOf(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

TEST_F(Socks5Program, CurlFetchesThroughTheServerLink)
{
    const Socket listener = Socket::Listen();
    Process curl(
        {"curl", "-sS", "--noproxy", "", "--socks5-hostname", AddressOf(listener.Port()), "http://device.test:81/"});
    const LinkPtr link = CreateLink(AcceptedCond(listener.Accept().Release(), ENUM_LINK_SOCKS5_SERVER));
    ASSERT_TRUE(link) << curl.Errors();

    BYTE host[CLinkTCPSocks5Server::kHostSize];
    WORD port = 0;
    dynamic_cast<CLinkTCPSocks5Server&>(*link).GetRequestAddr(host, &port);
    EXPECT_STREQ(reinterpret_cast<char*>(host), "device.test");
    EXPECT_EQ(ZRT_Ntohs(port), 81);

    EXPECT_EQ(Receive(link, 14), Received{"GET / HTTP/1.1"});
    Send(link, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(curl.Wait(), 0);
    EXPECT_EQ(curl.Output(), "hello");
}

TEST_F(DatagramProgram, SocatGetsItsDatagramsBack)
{
    for (const BYTE transport : {ENUM_TRANSPORT_UDP, ENUM_TRANSPORT_DQX}) {
        const DatagramEcho server(transport);
        const Process socat({"socat", "-b", "32768", "-", "UDP4:" + AddressOf(server.link.port)});
        for (const std::string& bytes : {std::string("x"), RandomBytes(32768)}) {
            ASSERT_TRUE(socat.Write(bytes));
            EXPECT_TRUE(socat.WaitForOutput(bytes));
        }
    }
}

// A DTLS client that sends its input line by line, prints what comes back and closes at the end of its input.
std::vector<std::string> OpenSslClient(uint16_t port)
{
    return {"openssl",     "s_client",           "-dtls1_2",      "-state",
            "-nocommands", "-connect",           AddressOf(port), "-verify_return_error",
            "-CAfile",     CertificateFile("ca")};
}

TEST_F(DatagramProgram, OpenSslClientPassesTheCookieExchangeUnlessItShowsACertificate)
{
    const DatagramEcho server(ENUM_TRANSPORT_DQX_DTLS);
    std::vector<std::string> arguments = OpenSslClient(server.link.port);
    Process client(arguments);
    client.Write("said over DTLS\n");
    EXPECT_TRUE(client.WaitForOutput("said over DTLS\n"));
    client.CloseInput();
    EXPECT_EQ(client.Wait(), 0);
    EXPECT_THAT(client.Errors(), ::testing::HasSubstr("read hello verify request"));

    // The link has no CA that could vouch for it.
    arguments.insert(arguments.end(), {"-cert", CertificateFile("client"), "-key", KeyFile("client")});
    const Finished refused = RunProgram(arguments);
    EXPECT_NE(refused.status, 0);
    EXPECT_THAT(refused.errors, ::testing::HasSubstr("unknown ca"));
}

TEST_F(DatagramProgram, OpenSslClientsAreServedManyAtOnceAndAnyNumberInTurn)
{
    const DatagramEcho server(ENUM_TRANSPORT_DQX_DTLS);
    for (uint32_t i = 1; i <= 40; ++i) {
        Socket::Udp().SendTo(RandomBytes(i * 7, i), server.link.port);
    }
    // A client lingers for half a second after its close notification, which the others need not wait for.
    std::vector<std::unique_ptr<Process>> clients;
    const auto start = [&](const std::string& line) {
        clients.push_back(std::make_unique<Process>(OpenSslClient(server.link.port)));
        clients.back()->Write(line);
    };
    const auto finish = [&](Process& client, const std::string& line) {
        EXPECT_TRUE(client.WaitForOutput(line)) << client.Errors();
        client.CloseInput();
    };

    for (int i = 0; i < 70; ++i) {
        start("together " + std::to_string(i) + "\n");
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        finish(*clients[i], "together " + std::to_string(i) + "\n");
    }
    // Each close notification frees a place for the next client.
    for (size_t i = 0; i < CServerLinkDQXDTLS::kMaxPeers + 2; ++i) {
        const std::string line = "in turn " + std::to_string(i) + "\n";
        start(line);
        finish(*clients.back(), line);
    }
    for (const auto& client : clients) {
        EXPECT_EQ(client->Wait(), 0);
    }
}

}  // namespace
