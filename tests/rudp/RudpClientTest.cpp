// A client endpoint against a scripted server, and against a real one.
#include <future>

#include "tests/rudp/LossyRelay.h"
#include "tests/rudp/RudpFixture.h"
#include "tests/rudp/RudpPeer.h"

namespace Ostrel {
namespace {

using namespace Testing;

class RudpClient : public RudpFixture {
protected:
    // Returns the INIT.
    std::string ConnectToPeer()
    {
        auto connected = std::async(std::launch::async, [&] { return client.Connect(peer.socket.Port()); });
        const std::string init = peer.AwaitInit();
        peer.Send(peer.InitAck());
        EXPECT_TRUE(connected.get());
        while (peer.socket.Readable(Duration(0))) {
            peer.Receive();  // INIT, repeated on a slow machine
        }
        return init;
    }

    Recorder events;
    RudpPeer peer;
    RudpObject client{ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_CLIENT};
};

TEST_F(RudpClient, AdoptsTheServersVersionOnEachConnection)
{
    for (const int answered : {0, 1, 2, 3}) {
        SCOPED_TRACE(answered);
        ZRT_AdvanceTimeNow(1000000);
        const auto clock = static_cast<uint32_t>(ZRT_TimeNow() / 1000);
        peer.version = answered;
        const std::string init = ConnectToPeer();
        EXPECT_EQ(init, RudpPeer::Head(12, RudpPeer::kInit, 2, peer.remoteId, peer.code));
        EXPECT_LT(peer.code - clock, 30000u);
        peer.version = std::min(answered, 2);

        peer.Send(peer.Data(0, "down"));
        EXPECT_EQ(peer.Receive(), peer.TheirAck(0, 0));
        EXPECT_EQ(client.Receive(), "down");
        EXPECT_EQ(client.Send("up"), 2);
        EXPECT_EQ(peer.Receive(), peer.TheirData(0, 0, "up"));

        EXPECT_EQ(CRWGuard(client.Handle()).As()->SendFin(), 1);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(peer.Receive(RudpPeer::kFin), peer.TheirControl(RudpPeer::kFin));
        }
    }
    EXPECT_EQ(ObjectCount(), 2u);
}

TEST_F(RudpClient, RepeatsInitUntilItsTimeIsUpAndCanTryAgain)
{
    auto connected = std::async(std::launch::async, [&] { return client.Connect(peer.socket.Port()); });
    const std::string init = peer.AwaitInit();
    ++peer.code;
    peer.Send(peer.InitAck());
    EXPECT_EQ(peer.Receive(), init);
    ZRT_AdvanceTimeTick(kPatience.count());
    EXPECT_FALSE(connected.get());
    EXPECT_EQ(ObjectCount(), 1u);

    peer = RudpPeer();
    ConnectToPeer();
    EXPECT_EQ(client.Send("x"), 1);
    EXPECT_EQ(peer.Read(), "x");
}

TEST_F(RudpClient, IsNotDisturbedByPacketsWithoutItsCode)
{
    ConnectToPeer();
    const RudpPeer stranger(peer.port);
    stranger.Send(RudpPeer::Head(12, RudpPeer::kInvalid, 1, peer.remoteId, 0xFFFFFFFF));
    stranger.Send(RudpPeer::Head(16, RudpPeer::kData, 3, peer.remoteId, 0) + FromHex("ffffffff") + "forged");
    peer.Send(stranger.Init());
    peer.Write("real");
    EXPECT_EQ(client.Receive(), "real");
    EXPECT_EQ(client.Send("x"), 1);
    EXPECT_EQ(peer.Read(), "x");
}

TEST_F(RudpClient, SendsHeartbeatsAfterSixtySecondsAndGivesUpAfterEighty)
{
    ConnectToPeer();
    ASSERT_TRUE(COM_KRUDP_SetRecvFun(client.Handle(), Recorder::Callback, &events));
    events.Elapse(peer.port, 2);
    events.Elapse(peer.port, 50);
    EXPECT_FALSE(peer.socket.Readable(Duration(0)));
    events.Elapse(peer.port, 11);
    EXPECT_EQ(peer.Receive(), peer.TheirControl(RudpPeer::kHeart));
    peer.Send(peer.Control(RudpPeer::kHeartRet));

    events.Elapse(peer.port, 2);
    events.Elapse(peer.port, 70);
    EXPECT_EQ(events.Waiting(), 0u);
    events.Elapse(peer.port, 11);
    events.Elapse(peer.port, 2);
    EXPECT_EQ(events.Next(), (Event{Event::kStop, peer.remoteId}));
    EXPECT_EQ(events.Next(), (Event{Event::kStop, peer.remoteId}));
    EXPECT_EQ(client.Send("x"), -1);
}

class RudpTransfer : public RudpFixture {
protected:
    const uint16_t port = FreePort();
    Recorder events;
};

TEST_F(RudpTransfer, CarriesMessagesBothWaysOverABadPath)
{
    events.hook = [](const Event& event) { SendOn(event.handle, event.bytes, 30000); };
    const RudpObject server(ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_SERVER, kLoopback6);
    ASSERT_TRUE(server.Listen(port, Recorder::Callback, &events));
    const LossyRelay relay(port, 10, kLoopback6, [lost = false](const std::string& packet) mutable {
        return RudpPeer::TypeOf(packet) == RudpPeer::kInitAck && !std::exchange(lost, true);
    });
    const RudpObject client(ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_CLIENT, kLoopback6);
    ASSERT_TRUE(client.Connect(relay.Port()));

    std::vector<std::string> messages;
    for (uint32_t round = 0; round < 6; ++round) {
        for (const size_t size : {1, 1438, 1439, 8193, 8192}) {
            const std::string message = RandomBytes(size, round);
            ASSERT_EQ(client.Send(message, 30000), static_cast<int>(size));
            if (size <= 8192) {
                messages.push_back(message);  // a callback takes no more, and misses nothing else for it
            }
        }
    }
    for (const std::string& message : messages) {
        ASSERT_EQ(client.Receive(), message);
        ASSERT_EQ(events.Next().address, kLoopback6);
    }
    EXPECT_EQ(events.Waiting(), 0u);
}

TEST_F(RudpTransfer, LosesNothingWhileTheReaderStalls)
{
    std::promise<void> release;
    events.hook = [released = release.get_future().share()](const Event&) { released.wait(); };
    const RudpObject server(ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_SERVER);
    ASSERT_TRUE(server.Listen(port, Recorder::Callback, &events));
    const RudpObject client(ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_CLIENT);
    ASSERT_TRUE(client.Connect(port));

    // One message in the callback, 128 in the window, and the sender's queue full behind them.
    constexpr int kCount = 1 + 128 + 175;
    for (int i = 0; i < kCount; ++i) {
        EXPECT_GT(client.Send(std::to_string(i), 30000), 0);
    }
    EXPECT_EQ(client.Send("no room", 300), -1);
    release.set_value();
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(events.Next().bytes, std::to_string(i));
    }
}

}  // namespace
}  // namespace Ostrel
