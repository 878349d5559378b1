// Needs curl, as an independent HTTP/2 client.
#include "tests/http2/AutomaticSession.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

TEST_F(AutomaticSession, SpeaksHttp2WhenAlpnChoosesIt)
{
    const std::string url = "https://127.0.0.1:" + std::to_string(listening.Port());
    Process curl({"curl", "-sS", "--noproxy", "*", "--http2", "--cacert", CertificateFile("ca"), "-w",
                  "[%{http_version}]", url + "/first", url + "/second"});
    // One Accept serves both URLs, so curl has to send the second request over the same
    // connection. For each it prints the body, here the path, and then the HTTP version.
    ASSERT_TRUE(Accept(true));
    EXPECT_EQ(curl.Wait(), 0) << curl.Errors();
    EXPECT_EQ(curl.Output(), "/first[2]/second[2]");
}

}  // namespace
