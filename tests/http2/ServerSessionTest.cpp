/*
 * Plays an HTTP/2 client by hand against a listening server. SetUp first takes a clear-text
 * connection from HTTP/1.1 to HTTP/2, and the tests then check the frames that come back or the
 * code that the session's end puts into ends. Replies are read in the order they arrive, so a
 * frame too many fails the next comparison.
 */
#include "tests/http2/AutomaticSession.h"
#include "tests/http2/H2Wire.h"

using namespace Testing;

namespace {

class UpgradedSession : public AutomaticSession {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Accept(false));
        peer.Send("GET / HTTP/1.1\r\nConnection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\n\r\n");
        ASSERT_EQ(peer.Receive(71), "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n");
        ASSERT_EQ(ReceiveH2Frame(peer), H2Frame(kSettings, 0, 0));
        peer.Send(kH2Preface);
    }

    Socket peer = Socket::Connect(listening.Port());
};

TEST_F(UpgradedSession, AcknowledgesRepliesInFramesAndEndsOnGoAway)
{
    // The two acknowledgements and the window update must draw no reply: the next two frames read
    // are the answers to the SETTINGS and to the second PING.
    peer.Send(H2Frame(kSettings, 0, 0, FromHex("0003 00000064")) + H2Frame(kSettings, kAck, 0) +
              H2Frame(kWindowUpdate, 0, 0, BigEndian(1, 4)) + H2Frame(kPing, kAck, 0, "answered") +
              H2Frame(kPing, 0, 0, "question"));
    EXPECT_EQ(ReceiveH2Frame(peer), H2Frame(kSettings, kAck, 0));
    EXPECT_EQ(ReceiveH2Frame(peer), H2Frame(kPing, kAck, 0, "question"));

    const std::string body = RandomBytes(40000);
    // The 40,000 bytes make frames of 16384, 16384 and 7232, the first two at HTTP/2's default
    // largest payload. The echo must keep the same cuts, as the comparison takes in the frame
    // headers.
    const std::string data = H2Frame(kData, 0, 3, body.substr(0, 16384)) +
                             H2Frame(kData, 0, 3, body.substr(16384, 16384)) +
                             H2Frame(kData, kEndStream, 3, body.substr(32768));
    peer.Send(H2Frame(kHeaders, kEndHeaders, 3, FromHex("83 84")) + data);
    EXPECT_EQ(ReceiveH2Frame(peer), H2Frame(kHeaders, kEndHeaders, 3, FromHex("88")));
    EXPECT_TRUE(peer.Receive(data.size()) == data);

    peer.Send(H2Frame(kHeaders, kEndHeaders | kEndStream, 5, FromHex("82 1400")));
    EXPECT_EQ(ReceiveH2Frame(peer), H2Frame(kHeaders, kEndHeaders | kEndStream, 5, FromHex("88")));

    peer.Send(H2Frame(kGoAway, 0, 0, BigEndian(0, 8)));
    EXPECT_EQ(ReceiveH2Frame(peer), H2Frame(kGoAway, 0, 0, BigEndian(5, 4) + BigEndian(0, 4)));
    EXPECT_EQ(ends.Pop(), ENUM_HTTP_MSG_ENDED);
}

TEST_F(UpgradedSession, ReportsThePeersClose)
{
    peer.Close();
    EXPECT_EQ(ends.Pop(), ENUM_HTTP_MSG_PEER_CLOSED);
}

TEST_F(UpgradedSession, EndsOnABadFrame)
{
    peer.Send(H2Frame(kData, 0, 1, "of no stream"));
    // The peer's socket is still open here, so it is the session that ends, and it reports the bad
    // frame with the time-out code.
    EXPECT_EQ(ends.Pop(), ENUM_HTTP_MSG_RECV_TIMEOUT);
}

}  // namespace
