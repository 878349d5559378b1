// Needs the openssl program, as an independent TLS client.
#include <gtest/gtest.h>

#include "http/Server/HttpServerMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "tests/crypto/TlsFixture.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

// The refusal is all that the server has to send, and the client waits for it without end.
TEST_P(HttpServer, RefusesTheRenegotiationOfAnOpenSslClientAtOnceAndServesOthers)
{
    HttpListener listener(EchoAndClose);
    listener.UseTls();
    ASSERT_TRUE(listener.Start());
    Process client(
        {"openssl", "s_client", "-tls1_2", "-no_ign_eof", "-connect", "127.0.0.1:" + std::to_string(listener.Port())});
    ASSERT_TRUE(client.WaitForOutput("Verify return code")) << client.Errors();
    ASSERT_TRUE(client.Write("R\n"));
    EXPECT_TRUE(client.Wait().has_value()) << client.Output();
    EXPECT_NE(client.Errors().find("no renegotiation"), std::string::npos) << client.Errors();

    TlsEnd other = {listener.Connect(), NewTlsClient()};
    ASSERT_TRUE(other.Connect() && other.Send("GET /a HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(other.Receive(40), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n/a");
    other.session.reset();
    EXPECT_TRUE(WaitUntil([] { return Pellam::GetUtilsGlobalCtrl()->GetHttpServerMgr()->GetCurrNum() == 0; }));
}

}  // namespace
