// A client link against a scripted server.
#include <future>

#include "tests/rudp/LinkPeer.h"
#include "tests/rudp/RudpFixture.h"

namespace Ostrel {
namespace {

using namespace Testing;

class LinkClient : public RudpFixture {
protected:
    void ConnectToPeer()
    {
        auto connected = std::async(std::launch::async, [&] { return client.Connect(peer.socket.Port()); });
        const std::string syn = peer.AwaitSyn();
        EXPECT_EQ(syn, peer.Syn(static_cast<uint16_t>(client.Handle())));
        peer.Send(peer.SynRet(peer.ownId, peer.remoteId));
        ASSERT_TRUE(connected.get());
        while (peer.socket.Readable(Duration(0))) {
            peer.Receive();  // SYN, repeated on a slow machine
        }
    }

    void SendNumbers(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            ASSERT_GT(client.Send(std::to_string(i)), 0);
        }
    }

    std::string Packet(uint32_t sequence, bool resent = false) const
    {
        return LinkPeer::Data(peer.ownId, sequence, std::to_string(sequence), resent);
    }

    // Passes over resends, which a time-out can cause at any moment.
    std::string NextFirstSend() const
    {
        std::string packet;
        EXPECT_TRUE(WaitUntil([&] { return (packet = peer.Receive()).empty() || packet[3] == 0; }));
        return packet;
    }

    void Ack(const std::vector<uint32_t>& entries) const { peer.Send(peer.Ack(peer.remoteId, entries)); }

    LinkPeer peer;
    RudpObject client{ENUM_KRUDP_TYPE_LINK, ENUM_KRUDP_MODE_CLIENT};
};

TEST_F(LinkClient, RepeatsSynUntilItsTimeIsUpAndCanTryAgain)
{
    EXPECT_FALSE(client.Connect(peer.socket.Port(), Duration(0)));
    EXPECT_FALSE(peer.socket.Readable(Duration(20)));

    auto connected = std::async(std::launch::async, [&] { return client.Connect(peer.socket.Port()); });
    const std::string syn = peer.AwaitSyn();
    const std::string answer = peer.SynRet(peer.ownId, peer.remoteId);
    peer.Send(answer.substr(0, 19));
    peer.Send(answer.substr(0, 16) + BigEndian(peer.code + 1, 4));
    EXPECT_EQ(peer.Receive(), syn);
    ZRT_AdvanceTimeTick(kPatience.count());
    EXPECT_FALSE(connected.get());

    // The receive thread runs on, and takes what comes too late.
    peer.Send(answer);
    Ack({0, 1});
    peer.Send(peer.Upper(peer.remoteId, "late"));
    EXPECT_EQ(client.Receive(), "late");
    EXPECT_EQ(client.Send("x"), 0);

    peer = LinkPeer();
    ConnectToPeer();
    SendNumbers(0, 1);
    EXPECT_EQ(peer.Receive(), Packet(0));
}

TEST_F(LinkClient, SendsWithinItsWindowAndResendsWhatIsMissing)
{
    ConnectToPeer();
    SendNumbers(0, 40);
    for (uint32_t sequence = 0; sequence < 25; ++sequence) {
        ASSERT_EQ(NextFirstSend(), Packet(sequence));
    }
    // None of these moves the window: another code, entries that are not there, too many, numbers never used.
    ++peer.code;
    Ack({24, 25});
    --peer.code;
    peer.Send(peer.Ack(peer.remoteId, {24, 25, 26}).substr(0, 20));
    Ack(std::vector<uint32_t>(11, 25));
    Ack({});
    Ack({41, 41});
    EXPECT_EQ(peer.Receive(), Packet(0, true));
    EXPECT_EQ(peer.Receive(), Packet(0, true));

    // Number 5 is not the oldest, so only the reports can bring it again.
    for (int report = 0; report < 3; ++report) {
        Ack({24, 2, 5});
    }
    EXPECT_TRUE(peer.Await(Packet(5, true)));

    Ack({24, 25});
    Ack({24, 2});  // overtaken
    for (uint32_t sequence = 25; sequence < 37; ++sequence) {
        ASSERT_EQ(NextFirstSend(), Packet(sequence));
    }
    EXPECT_EQ(peer.Receive(), Packet(25, true));
}

TEST_F(LinkClient, RefusesWhatCannotArriveAndDropsWhatFindsTheRingFull)
{
    ConnectToPeer();
    EXPECT_EQ(client.Send(std::string(8177, 'x')), 0);
    EXPECT_EQ(client.Send(""), 0);

    // 255 of these, with their heads and records, fill 2 MB.
    for (int i = 0; i < 260; ++i) {
        ASSERT_EQ(client.Send(std::string(8176, 'x')), 8176);
    }
    ASSERT_EQ(client.Send("after"), 5);
    Ack({254, 255});
    std::string packet;
    ASSERT_TRUE(WaitUntil([&] { return (packet = peer.Receive()).size() == 21; }));
    EXPECT_EQ(ReadBigEndian(packet, 8, 4), 255u);
}

TEST_F(LinkClient, HoldsOnePayloadOfUpperData)
{
    ConnectToPeer();
    const std::string largest = RandomBytes(1500);
    peer.Send(peer.Upper(peer.remoteId, ""));
    peer.Send(peer.Upper(peer.remoteId, largest + "x"));
    peer.Send(LinkPeer::Head(10, LinkPeer::kUpperData, peer.remoteId) + BigEndian(peer.code + 1, 4) + "forged");
    peer.Send(peer.Upper(peer.remoteId, largest));
    EXPECT_EQ(client.TryReceive(600000), largest);

    for (const size_t capacity : {4, 3}) {
        peer.Send(peer.Upper(peer.remoteId, "kept"));
        peer.Send(peer.Upper(peer.remoteId, "dropped"));
        peer.Send(peer.Fin(LinkPeer::kFin, peer.remoteId));
        EXPECT_EQ(peer.Receive(), peer.Fin(LinkPeer::kFinRet, peer.ownId));
        EXPECT_EQ(client.TryReceive(0, capacity), capacity == 4 ? "kept" : "");
        EXPECT_EQ(client.TryReceive(10), "");
    }
    EXPECT_EQ(client.Send("after the FIN"), -1);
}

TEST_F(LinkClient, SendsHeartbeatsAfterTwentySecondsAndGivesUpAfterForty)
{
    ConnectToPeer();
    for (const uint32_t milliseconds : {1100, 10000}) {
        ZRT_AdvanceTimeTick(milliseconds);
        EXPECT_FALSE(peer.socket.Readable(Duration(300)));
    }
    ZRT_AdvanceTimeTick(10000);
    EXPECT_EQ(peer.Receive(), peer.Heartbeat(LinkPeer::kHeartbeat, peer.ownId));
    ZRT_AdvanceTimeTick(21000);
    EXPECT_TRUE(WaitUntil([&] { return client.Send("x") == -1; }));

    peer = LinkPeer();
    ConnectToPeer();
    SendNumbers(0, 1);
    EXPECT_EQ(peer.Receive(), Packet(0));
    EXPECT_EQ(CRWGuard(client.Handle()).As()->SendFin(), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(peer.Await(peer.Fin(LinkPeer::kFin, peer.ownId)));
    }
    EXPECT_EQ(client.Send("after its own FIN"), -1);
}

TEST_F(LinkClient, FailsItsSendsOnceTheSocketHasFailed)
{
    ConnectToPeer();
    ASSERT_EQ(ZRT_ShutDown(CRWGuard(client.Handle()).As()->GetSocket(), ZRT_SHUT_WR), 0);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(client.Send("x"), -1);
    }
    EXPECT_EQ(LastError(), kErrSend);
}

}  // namespace
}  // namespace Ostrel
