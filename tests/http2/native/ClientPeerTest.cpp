// Linux only: the servers are nginx and nghttpd.
#include <gtest/gtest.h>

#include <future>

#include "http/Client/H2ClientMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"
#include "tests/http/native/Nginx.h"
#include "tests/support/Bytes.h"

namespace Testing {
namespace {

// Serves a folder, and answers PUT and POST with their own bodies.
struct Nghttpd {
    Nghttpd() { EXPECT_TRUE(WaitForListener(port)) << process.Errors(); }

    std::string Url(const std::string& target) const { return "https://127.0.0.1:" + std::to_string(port) + target; }
    std::string File(const std::string& target) const { return root.Path() + target; }

    // The order counts: the process's command line takes the folder and the port, so both must be
    // set before it. They are also destroyed after it.
    const TempDir root;
    const uint16_t port = FreePort();
    Process process{{"/usr/sbin/nghttpd", "--echo-upload", "-a", kLoopback, "-d", root.Path(), std::to_string(port),
                     KeyFile("server"), CertificateFile("server")}};
};

DWORD PooledSessions()
{
    return Pellam::GetUtilsGlobalCtrl()->GetH2ClientMgr()->GetCurrNum();
}

// The second time round, the server refers to its dynamic table.
template <typename Server>
void ExpectStatusesAndHeaders(const HttpClient& client, const Server& server)
{
    std::filesystem::create_directory(server.File("/dir"));
    WriteFile(server.File("/a.txt"), "text");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(client.Get(server.Url("/a.txt")), (Outcome{200, "text"}));
        EXPECT_EQ(client.ReplyHeader("Content-Length"), "4");
        EXPECT_EQ(client.ReplyHeader(":status"), "200");
        EXPECT_EQ(client.Get(server.Url("/dir")).status, 301u);
        EXPECT_NE(client.ReplyHeader("Location").find("/dir/"), std::string::npos);
        EXPECT_EQ(client.Get(server.Url("/none")).status, 404u);
        // "error 17" is how ReplyHeader says that a header is missing. The redirect before this
        // had a Location, so the line also proves that nothing is left over from an earlier reply.
        EXPECT_EQ(client.ReplyHeader("Location"), "error 17");
    }
}

template <typename Work>
void WithEightClients(Work work)
{
    // The futures of std::async wait in their destructors, so the function returns only when the
    // eight runs are over. That lets work refer to locals of its caller.
    std::vector<std::future<void>> runs;
    for (uint32_t number = 0; number < 8; ++number) {
        runs.push_back(std::async(std::launch::async, [=] { work(HttpClient(ENUM_HTTP_VERSION_2), number); }));
    }
}

// With the asynchronous queue, and with a receive thread for each link.
class H2Peer : public ::testing::TestWithParam<bool> {
protected:
    RunningHttp http{GetParam()};
    HttpClient client{ENUM_HTTP_VERSION_2};
};
INSTANTIATE_TEST_SUITE_P(Async, H2Peer, ::testing::Bool());

TEST_P(H2Peer, NghttpdServesEightClientsOnOneSession)
{
    const Nghttpd server;
    WithEightClients([&](const HttpClient& one, uint32_t number) {
        // The number seeds the bytes, so an exchange that got another client's data would show. 1
        // MiB is also far beyond HTTP/2's default window of 65,535 bytes.
        const std::string body = RandomBytes(1 << 20, number);
        EXPECT_EQ(one.Put(server.Url("/echo"), body), (Outcome{200, body}));
    });
    ExpectStatusesAndHeaders(client, server);
    EXPECT_EQ(PooledSessions(), 1u);
}

TEST_P(H2Peer, NginxServesEightClientsOnOneSession)
{
    const Nginx server({{"ssl http2", "gzip on;"}});
    WithEightClients([&](const HttpClient& one, uint32_t number) {
        // Odd numbers get .html, which nginx compresses by default once gzip is on, and even ones
        // .jpg, which it does not: 3 becomes /3.html. The body must come back unchanged either
        // way.
        const std::string url = server.Url("/" + std::to_string(number) + (number % 2 ? ".html" : ".jpg"));
        const std::string body = RandomBytes(1 << 20, number);
        EXPECT_EQ(one.Put(url, body), Outcome{201});
        EXPECT_EQ(one.Get(url), (Outcome{200, body}));
        EXPECT_EQ(one.Send(ENUM_HTTP_METHOD_DELETE, url), Outcome{204});
    });
    ExpectStatusesAndHeaders(client, server);
    EXPECT_EQ(PooledSessions(), 1u);
}

TEST_P(H2Peer, NoExchangeIsLostWhenSessionsRunOut)
{
    const Nghttpd nghttpd;
    // Eight clients with 150 requests each make 1,200 for nginx. At 500 to a connection that takes
    // at least three sessions, and the change from one to the next falls among running requests.
    const Nginx nginx({{"ssl http2", "keepalive_requests 500;"}});
    WriteFile(nghttpd.File("/a"), "a");
    WriteFile(nginx.File("/a"), "a");
    WithEightClients([&](const HttpClient& one, uint32_t) {
        for (int i = 0; i < 150; ++i) {
            ASSERT_EQ(one.Get(nghttpd.Url("/a")), (Outcome{200, "a"}));
            ASSERT_EQ(one.Get(nginx.Url("/a")), (Outcome{200, "a"}));
        }
    });
}

TEST_P(H2Peer, FallsBackWhereNginxHasNoHttp2)
{
    const Nginx server({{"ssl"}, {}});
    WriteFile(server.File("/a"), "a");
    for (size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(client.Get(server.Url("/a", index)), (Outcome{200, "a"}));
        // HTTP/2 has no Connection header, so this shows that the reply came over HTTP/1.1, with
        // TLS for index 0 and in clear text for index 1.
        EXPECT_EQ(client.ReplyHeader("Connection"), "keep-alive");
    }
    EXPECT_EQ(PooledSessions(), 0u);
}

TEST_P(H2Peer, AVerifyingClientGetsNoUnverifiedSession)
{
    const Nginx server({{"ssl http2", "", "foreign"}, {"ssl http2"}});
    EXPECT_EQ(client.Get(server.Url("/none")).status, 404u);
    client.Verify();
    // The first Get was made without verifying. A session that it left in the pool must not serve
    // this one, which has to fail on the foreign certificate.
    EXPECT_EQ(client.Get(server.Url("/none")), Error(159));
    EXPECT_EQ(client.Get(server.Url("/none", 1)).status, 404u);
}

}  // namespace
}  // namespace Testing
