// Linux only: the server is nginx, gzip packs a body, and Python recomputes the Digest answers.
#include <gtest/gtest.h>

#include "tests/http/HttpBackEnd.h"
#include "tests/http/HttpClient.h"
#include "tests/http/HttpFixture.h"
#include "tests/http/native/Nginx.h"
#include "tests/support/Bytes.h"

namespace Testing {
namespace {

class ClientPeer : public ::testing::Test {
protected:
    RunningHttp http;
    HttpClient client;
};

TEST_F(ClientPeer, StoresOnOnePortAndFetchesFromAnother)
{
    const Nginx nginx({{}, {"ssl"}});
    const std::string picture = RandomBytes(3000000);
    EXPECT_EQ(client.Put(nginx.Url("/a b/\xC3\xA4+.jpg"), picture), Outcome{201});
    EXPECT_TRUE(ReadFile(nginx.File("/a b/\xC3\xA4+.jpg")) == picture);
    EXPECT_EQ(client.Get(nginx.Url("/a b/\xC3\xA4+.jpg", 1)), (Outcome{200, picture}));
    EXPECT_EQ(client.Send(ENUM_HTTP_METHOD_DELETE, nginx.Url("/a b/\xC3\xA4+.jpg", 1)), Outcome{204});
    EXPECT_EQ(client.Get(nginx.Url("/a b/\xC3\xA4+.jpg")).status, 404u);
}

TEST_F(ClientPeer, InflatesChunkedAndCloseDelimitedPages)
{
    const std::string unframed = "gzip on; chunked_transfer_encoding off;";
    const Nginx nginx({{"", "gzip on;"}, {"", unframed}, {"ssl", unframed}});
    const std::string page = ToHex(RandomBytes(200000));
    WriteFile(nginx.File("/page.html"), page);
    for (size_t server = 0; server < 3; ++server) {
        EXPECT_EQ(client.Get(nginx.Url("/page.html", server)), (Outcome{200, page}));
        EXPECT_EQ(client.ReplyHeader("Content-Encoding"), "gzip");
        EXPECT_EQ(client.ReplyHeader("Connection"), server == 0 ? "keep-alive" : "close");
    }
}

TEST_F(ClientPeer, InflatesNoFurtherThanTheBodyLimit)
{
    const std::string megabyte = RunProgram({"gzip"}, std::string(1 << 20, '\0')).output;
    std::string bomb;
    for (int i = 0; i < 1000; ++i) {
        bomb += megabyte;
    }
    HttpBackEnd server(HttpBackEnd::Always(HttpReply(200, bomb, "Content-Encoding: gzip\r\n")));
    EXPECT_EQ(client.Get(server.Url()), Error(43));
}

TEST_F(ClientPeer, PassesBasicWithTheLongestCredentials)
{
    const std::string user(480, 'u');
    const std::string password(480, 'p');
    const TempDir dir;
    WriteFile(dir / "users", user + ":{PLAIN}" + password + "\n");
    const Nginx nginx({{"", "auth_basic closed; auth_basic_user_file " + dir / "users" + ";"}});
    EXPECT_EQ(client.Put(nginx.Url("/a"), "x").status, 401u);
    client.SetUser(user, password);
    EXPECT_EQ(client.Put(nginx.Url("/a"), "x").status, 201u);
}

TEST_F(ClientPeer, ShowsItsCertificateAndChecksTheServers)
{
    HttpBackEnd backEnd;
    const std::string demand = "ssl_verify_client on; ssl_client_certificate " + CertificateFile("ca") + ";";
    const Nginx nginx({{"ssl", demand + Nginx::ProxyTo(backEnd.Port())}, {"ssl", "", "foreign"}});
    EXPECT_EQ(client.Get(nginx.Url("/")).status, 400u);
    EXPECT_EQ(client.Get(nginx.Url("/none", 1)).status, 404u);
    client.Verify();
    EXPECT_EQ(client.Get(nginx.Url("/none", 1)), Error(159));
    EXPECT_EQ(client.Put(nginx.Url("/"), "x"), Outcome{200});
    EXPECT_EQ(backEnd.Next().body, "x");
}

TEST_F(ClientPeer, DigestAnswersWithQopAreWhatPythonComputes)
{
    constexpr char kCheck[] = R"(
import hashlib, sys, urllib.request as r
f = r.parse_keqv_list(r.parse_http_list(sys.argv[1][len('Digest '):]))
h = lambda *words: hashlib.new(f['algorithm'].replace('-', ''), ':'.join(words).encode()).hexdigest()
assert f['response'] == h(h('user', 'cam', 'pass'), 'n1', f['nc'], f['cnonce'], f['qop'], h('PUT', '/a?b'))
)";
    client.SetUser("user", "pass");
    client.SetNumber(ENUM_HTTP_AUTHEN, ENUM_HTTP_AUTHEN_DIGEST_WITH_SM3);
    for (const std::string algorithm : {"MD5", "SHA-256", "SM3"}) {
        HttpBackEnd server(HttpBackEnd::Always(HttpReply(
            401, "",
            "WWW-Authenticate: Digest qop=\"auth\",realm=\"cam\",nonce=\"n1\",algorithm=" + algorithm + "\r\n")));
        client.Put(server.Url("/a?b"), "x");
        server.Next();
        const std::string answer = server.Next().Header("Authorization");
        EXPECT_NE(answer.find(algorithm), std::string::npos);
        EXPECT_EQ(RunProgram({"python3", "-c", kCheck, answer}).status, 0) << answer;
    }
}

}  // namespace
}  // namespace Testing
