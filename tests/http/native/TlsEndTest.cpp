// Linux only: the peer is Python's ssl module, which tells an end with a close notification from a cut.
#include <gtest/gtest.h>

#include <vector>

#include "http/Server/HttpServerMgr.h"
#include "http/UtilsGlobalCtrl.h"
#include "tests/http/HttpFixture.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

// Sends its second argument and reads to the end of the connection, then prints what it read and how the end came.
constexpr char kReadToTheEnd[] = R"(
import socket, ssl, sys
tls = ssl._create_unverified_context().wrap_socket(
    socket.create_connection(("127.0.0.1", int(sys.argv[1]))), suppress_ragged_eofs=False)
tls.sendall(sys.argv[2].encode())
sys.stdout.write("sent\n")
sys.stdout.flush()
reply = b""
try:
    while chunk := tls.recv(65536):
        reply += chunk
    end = "close notify"
except ssl.SSLEOFError:
    end = "cut"
sys.stdout.write(reply.decode() + "|" + end)
)";

constexpr char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n/a";
constexpr char kLastReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n/a";

// Runs with the asynchronous queue and with a receive thread for each connection.
class TlsEnd : public testing::TestWithParam<bool> {
    const RunningHttp m_library{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(, TlsEnd, testing::Bool(), [](const auto& test) { return test.param ? "Queue" : "Threads"; });

TEST_P(TlsEnd, SaysThatTheConnectionEndsHoweverItEndsInOrder)
{
    enum Ending { kAsked, kHostCloses, kQuietPeer, kListenerStops };
    const struct {
        const char* name;
        std::string request;
        Ending ending;
        std::string reply = kReply;
    } cases[] = {
        {"HTTP/1.0", "GET /a HTTP/1.0\r\n\r\n", kAsked, kLastReply},
        {"Connection: close", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n", kAsked, kLastReply},
        {"closed by the host", "GET /a HTTP/1.1\r\n\r\n", kHostCloses},
        {"timed out", "", kQuietPeer, ""},
        {"listener stopped", "GET /a HTTP/1.1\r\n\r\n", kListenerStops},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpListener listener(EchoAndClose);
        listener.UseTls();
        listener.param.byTimeOutLimitCnt = c.ending == kQuietPeer ? 3 : 0;
        ASSERT_TRUE(listener.Start());
        Process python({"python3", "-c", kReadToTheEnd, std::to_string(listener.Port()), c.request});
        ASSERT_TRUE(python.WaitForOutput("sent\n")) << python.Errors();
        if (c.ending == kHostCloses || c.ending == kListenerStops) {
            const HttpMessage request = listener.Next();  // answered before it comes here
            ASSERT_TRUE(request.IsRequest());
            if (c.ending == kHostCloses) {
                EXPECT_TRUE(NET_HTTPSERVER_Close(request.handle, TRUE));
            } else {
                listener.Destroy();
            }
        }
        EXPECT_EQ(python.Wait(), 0) << python.Errors();
        EXPECT_EQ(python.Output(), "sent\n" + c.reply + "|close notify");
        EXPECT_TRUE(WaitUntil([] { return Pellam::GetUtilsGlobalCtrl()->GetHttpServerMgr()->GetCurrNum() == 0; }));
    }
}

}  // namespace
