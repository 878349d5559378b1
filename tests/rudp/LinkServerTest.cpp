// The server link of transport code 10 against scripted clients and real ones.
#include <atomic>
#include <thread>

#include "src/Base/Transmit/ServerLinkBase.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "src/Base/Transmit/ServerLinkMgr.h"
#include "tests/rudp/LinkPeer.h"
#include "tests/rudp/LossyRelay.h"
#include "tests/rudp/RudpFixture.h"

namespace Ostrel {
namespace {

using namespace Testing;

const std::string kStopBytes(16, '\0');

// Gives its clients the stream handles 100, 101 and so on. Events carry those, not the accept handles.
class StreamServer {
public:
    explicit StreamServer(const char* address = kLoopback)
    {
        SERVER_LINK_COND cond{};
        cond.szIP = address;
        cond.wPort = port;
        cond.byProType = ENUM_TRANSPORT_KRUDP_STREAM;
        cond.pUserData = this;
        cond.fnCB = [](void* user, SERVER_LINK_MSG* msg) { return static_cast<StreamServer*>(user)->OnMessage(*msg); };
        handle = Interim_CreateServerLink(&cond);
        EXPECT_GE(handle, 0);
    }
    ~StreamServer() { Destroy(); }

    void Destroy() { Interim_DestroyServerLink(handle.exchange(-1)); }

    int Send(int acceptHandle, const std::string& bytes) const
    {
        SERVER_LINK_SEND send{};
        send.iSessionHandle = acceptHandle;
        send.pData = reinterpret_cast<const BYTE*>(bytes.data());
        send.dwDataLen = static_cast<DWORD>(bytes.size());
        return Interim_ServerLinkSendData(handle, &send);
    }

    // No function of the factory leads there.
    int CloseAcceptHandle(int acceptHandle) const
    {
        const CMemberGuard<CServerLinkBase> link(*GetCoreGlobalCtrl()->GetServerLinkMgr(), handle);
        return link ? link->CloseAcceptHandle(acceptHandle) : -1;
    }

    // A client that has been given the next stream handle.
    LinkPeer Accepted()
    {
        LinkPeer peer(port);
        peer.Connect();
        peer.SendData(0, "hello");
        EXPECT_EQ(events.Next().bytes, "hello");
        return peer;
    }

    const uint16_t port = FreePort();
    std::atomic<int> handle{-1};
    std::atomic<int> lastAcceptHandle{-1};
    Recorder events;

private:
    BOOL OnMessage(SERVER_LINK_MSG& msg)
    {
        const std::string bytes(msg.pData, msg.pData + msg.dwDataLen);
        const bool plain = msg.dwDataKind == ENUM_DATA_KIND_DATAGRAM;
        if (!plain && msg.dwMsgType == ENUM_LINK_MSG_NEW) {
            EXPECT_EQ(msg.iStreamHandle, -1);
            msg.iStreamHandle = bytes == "refuse me" ? -1 : m_nextStream++;
        }
        lastAcceptHandle = msg.iAcceptHandle;
        events.Record({plain ? Event::kPlain : static_cast<Event::Kind>(msg.dwMsgType), msg.iStreamHandle, bytes,
                       msg.szPeerIP, msg.wPeerPort});
        return TRUE;
    }

    int m_nextStream = 100;
};

class LinkServer : public RudpFixture {
protected:
    // Passes only if nothing else was sent to the peer before.
    static void ExpectOnlyAHeartbeatAnswer(const LinkPeer& peer)
    {
        peer.Send(peer.Heartbeat(LinkPeer::kHeartbeat, peer.remoteId));
        EXPECT_EQ(ToHex(peer.Receive()), ToHex(peer.Heartbeat(LinkPeer::kHeartbeatRet, peer.ownId)));
    }

    void Elapse(uint32_t seconds) { events.Elapse(server.port, seconds); }

    StreamServer server;
    Recorder& events = server.events;
};

TEST_F(LinkServer, ServesAClientFromSynToFin)
{
    LinkPeer peer(server.port);
    const std::string synRet = peer.Connect();
    EXPECT_EQ(synRet, peer.SynRet(peer.remoteId, peer.ownId));
    EXPECT_EQ(peer.Connect(), synRet);

    const std::string largest = RandomBytes(8176);
    peer.SendData(0, "first");
    peer.SendData(1, largest);
    EXPECT_EQ(peer.Receive(), peer.Ack(peer.ownId, {1, 2}));
    const Event first = events.Next();
    EXPECT_EQ(first, (Event{Event::kFirst, 100, "first"}));
    EXPECT_EQ(first.address, kLoopback);
    EXPECT_EQ(first.port, peer.socket.Port());
    EXPECT_EQ(events.Next(), (Event{Event::kData, 100, largest}));
    EXPECT_EQ(server.lastAcceptHandle, peer.remoteId);

    EXPECT_EQ(server.Send(peer.remoteId, RandomBytes(1501)), -1);
    EXPECT_EQ(server.Send(peer.remoteId, RandomBytes(1500)), 1500);
    EXPECT_EQ(peer.Receive(), peer.Upper(peer.ownId, RandomBytes(1500)));
    ExpectOnlyAHeartbeatAnswer(peer);

    for (int repeat = 0; repeat < 2; ++repeat) {
        peer.Send(peer.Fin(LinkPeer::kFin, peer.remoteId));
        EXPECT_EQ(peer.Receive(), peer.Fin(LinkPeer::kFinRet, peer.ownId));
    }
    peer.SendData(2, "after the FIN");
    Elapse(2);
    Elapse(91);
    EXPECT_EQ(events.Next(), (Event{Event::kStop, 100, kStopBytes}));
    EXPECT_EQ(events.Waiting(), 0u);
    EXPECT_EQ(server.Send(peer.remoteId, "gone"), -1);
}

TEST_F(LinkServer, AcknowledgesSelectivelyAndDeliversInOrder)
{
    LinkPeer peer(server.port);
    peer.Connect();
    const struct {
        uint32_t sequence;
        std::vector<uint32_t> ack;
    } steps[] = {
        {0, {}},
        {2, {2, 1}},
        {3, {3, 1}},
        {1, {}},
        {1, {3, 4}},
        {6, {6, 4, 5}},
        {4, {6, 5}},
        {5, {}},
        {7, {7, 8}},
        {30, {30, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {10, {30, 8, 9, 11, 12, 13, 14, 15, 16, 17}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sequence);
        peer.SendData(step.sequence, std::to_string(step.sequence));
        if (!step.ack.empty()) {
            EXPECT_EQ(ToHex(peer.Receive()), ToHex(peer.Ack(peer.ownId, step.ack)));
        }
        ExpectOnlyAHeartbeatAnswer(peer);
    }
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(events.Next().bytes, std::to_string(i));
    }
    EXPECT_EQ(events.Waiting(), 0u);
}

TEST_F(LinkServer, DropsBadPacketsAndPassesPlainDatagrams)
{
    LinkPeer peer(server.port);
    ASSERT_FALSE(peer.Connect(0xFFFFFFFF).empty());
    const std::string good = LinkPeer::Data(peer.remoteId, 0, "good");
    const auto data = [&](size_t headLength, size_t payloadLength) {
        return LinkPeer::Head(headLength, LinkPeer::kData, peer.remoteId) + BigEndian(payloadLength, 2);
    };
    const std::string packets[] = {
        "",
        good.substr(0, 3),
        good.substr(0, 5),
        good.substr(0, good.size() - 1),
        good + "x",
        data(8, 0),
        data(0, 16) + std::string(8, '\0'),
        data(12, 4) + std::string(8, '\0'),
        data(20, 0xFFFC) + std::string(8, '\0'),
        LinkPeer::Data(peer.remoteId, 0, std::string(8177, 'x')),
        LinkPeer::Data(0xFFFF, 0, "no such link"),
        LinkPeer::Head(16, static_cast<LinkPeer::Command>(2), peer.remoteId),
        LinkPeer::Head(16, static_cast<LinkPeer::Command>(10), peer.remoteId),
        peer.Fin(LinkPeer::kFin, peer.remoteId).substr(0, 15),
        peer.Fin(LinkPeer::kFin, peer.remoteId).substr(0, 12) + BigEndian(peer.code + 1, 4),
        peer.Fin(LinkPeer::kFinRet, peer.remoteId),
        peer.Ack(peer.remoteId, {1, 2}),
        peer.Upper(peer.remoteId, "wrong way"),
    };
    for (const std::string& packet : packets) {
        SCOPED_TRACE(ToHex(packet.substr(0, 16)));
        peer.Send(packet);
        ExpectOnlyAHeartbeatAnswer(peer);
    }
    LinkPeer(server.port).Send(LinkPeer::Data(peer.remoteId, 0, "from another port"));

    for (const std::string plain : {"hi", "\x80 any length"}) {
        peer.Send(plain);
        EXPECT_EQ(events.Next(), (Event{Event::kPlain, -1, plain}));
    }
    peer.Send(good);
    EXPECT_EQ(events.Next(), (Event{Event::kFirst, 100, "good"}));
}

TEST_F(LinkServer, ReachesOnlyItsOwnChildren)
{
    StreamServer other;
    const LinkPeer peer = other.Accepted();
    const RudpObject client(ENUM_KRUDP_TYPE_LINK, ENUM_KRUDP_MODE_CLIENT);
    ASSERT_TRUE(client.Connect(other.port));

    peer.socket.SendTo(LinkPeer::Data(peer.remoteId, 1, "at the wrong father"), server.port);
    peer.socket.SendTo(peer.Fin(LinkPeer::kFin, peer.remoteId), server.port);
    events.Settle(server.port);
    for (const int handle : {int{peer.remoteId}, client.Handle(), 0, -1, 20480}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(server.Send(handle, "x"), -1);
        EXPECT_EQ(server.CloseAcceptHandle(handle), -1);
    }
    ExpectOnlyAHeartbeatAnswer(peer);
    EXPECT_EQ(other.events.Waiting(), 0u);
    EXPECT_EQ(ObjectCount(), 5u);
}

TEST_F(LinkServer, EndsAnEarlierConnectionAndNeverHandsOnItsStreamHandle)
{
    events.hook = [this](const Event& event) {
        if (event.bytes == "close me") {
            server.CloseAcceptHandle(server.lastAcceptHandle);
        }
    };
    LinkPeer peer = server.Accepted();
    const uint16_t firstChild = peer.remoteId;
    const auto reconnectUntilTheHandleComesBack = [&] {
        do {
            ++peer.code;
            ASSERT_FALSE(peer.Connect().empty());
        } while (peer.remoteId != firstChild);
    };
    reconnectUntilTheHandleComesBack();
    EXPECT_EQ(events.Next(), (Event{Event::kStop, 100, kStopBytes}));

    reconnectUntilTheHandleComesBack();  // it left without data
    peer.SendData(0, "close me");
    EXPECT_EQ(peer.Receive(), peer.Fin(LinkPeer::kFin, peer.ownId));
    EXPECT_EQ(events.Next(), (Event{Event::kFirst, 101, "close me"}));
    Elapse(2);

    reconnectUntilTheHandleComesBack();
    reconnectUntilTheHandleComesBack();  // likewise
    peer.SendData(0, "refuse me");
    peer.SendData(1, "unheard");
    EXPECT_EQ(peer.Receive(), peer.Ack(peer.ownId, {1, 2}));
    EXPECT_EQ(events.Next().bytes, "refuse me");

    reconnectUntilTheHandleComesBack();
    peer.SendData(0, "anew");
    EXPECT_EQ(events.Next(), (Event{Event::kFirst, 102, "anew"}));
    EXPECT_EQ(ObjectCount(), 2u);
}

TEST_F(LinkServer, TakesNoMoreThan128ClientsUntilOneIsClosed)
{
    std::vector<LinkPeer> peers;
    for (int i = 0; i < 128; ++i) {
        ASSERT_FALSE(peers.emplace_back(server.port).Connect().empty());
    }
    LinkPeer late(server.port);
    late.Send(late.Syn(late.ownId));
    events.Settle(server.port);
    EXPECT_FALSE(late.socket.Readable(Duration(0)));

    const LinkPeer& closed = peers[5];
    EXPECT_EQ(server.CloseAcceptHandle(closed.remoteId), 0);
    EXPECT_EQ(closed.Receive(), closed.Fin(LinkPeer::kFin, closed.ownId));
    Elapse(2);
    EXPECT_EQ(server.CloseAcceptHandle(closed.remoteId), 0);
    EXPECT_FALSE(late.Connect().empty());

    server.Destroy();
    EXPECT_EQ(late.Receive(), late.Fin(LinkPeer::kFin, late.ownId));
    EXPECT_EQ(events.Waiting(), 0u);
    EXPECT_EQ(ObjectCount(), 0u);
}

TEST_F(LinkServer, ReportsAChildThatIsSilentForNinetySeconds)
{
    std::atomic<int> closeResult{-1};
    StreamServer closing;
    closing.events.hook = [&](const Event& event) {
        if (event.kind == Event::kStop) {
            closeResult = closing.CloseAcceptHandle(closing.lastAcceptHandle);
        }
    };
    closing.Accepted();
    const LinkPeer alive = closing.Accepted();
    closing.events.Elapse(closing.port, 2);
    closing.events.Elapse(closing.port, 80);
    EXPECT_EQ(closing.events.Waiting(), 0u);
    ExpectOnlyAHeartbeatAnswer(alive);
    closing.events.Elapse(closing.port, 11);
    EXPECT_EQ(closing.events.Next(), (Event{Event::kStop, 100, kStopBytes}));
    EXPECT_EQ(closeResult, 0);
    EXPECT_EQ(closing.events.Waiting(), 0u);
    EXPECT_EQ(ObjectCount(), 3u);
}

TEST_F(LinkServer, DoesNotStartOnATakenPort)
{
    SERVER_LINK_COND cond{};
    cond.szIP = kLoopback;
    cond.wPort = server.port;
    cond.byProType = ENUM_TRANSPORT_KRUDP_STREAM;
    EXPECT_EQ(Interim_CreateServerLink(&cond), -1);
    EXPECT_EQ(LastError(), kErrBind);
    EXPECT_EQ(ObjectCount(), 1u);
}

using LinkTransfer = RudpFixture;

TEST_F(LinkTransfer, CarriesAStreamOverABadPath)
{
    const struct {
        const char* address;
        size_t size;
    } cases[] = {{kLoopback, 1 << 20}, {kLoopback6, 50000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        StreamServer server(c.address);
        const LossyRelay relay(server.port, 10, c.address);
        const RudpObject client(ENUM_KRUDP_TYPE_LINK, ENUM_KRUDP_MODE_CLIENT, c.address);
        ASSERT_TRUE(client.Connect(relay.Port()));

        const std::string stream = RandomBytes(c.size);
        for (size_t offset = 0; offset < stream.size(); offset += 1499) {
            ASSERT_GT(client.Send(stream.substr(offset, 1499)), 0);
        }
        std::string received;
        while (received.size() < stream.size()) {
            // The oldest lost packet is resent on time-out alone; this spares the wait.
            ASSERT_TRUE(WaitUntil([&] {
                ZRT_AdvanceTimeTick(server.events.Waiting() == 0 ? 20 : 0);
                return server.events.Waiting() > 0;
            }));
            const Event event = server.events.Next();
            ASSERT_EQ(event.kind, received.empty() ? Event::kFirst : Event::kData);
            ASSERT_EQ(event.address, c.address);
            received += event.bytes;
        }
        EXPECT_TRUE(received == stream);

        EXPECT_TRUE(WaitUntil([&] {
            server.Send(server.lastAcceptHandle, "back");
            return client.TryReceive(20) == "back";
        }));
        EXPECT_TRUE(WaitUntil([&] {
            CRWGuard(client.Handle()).As()->SendFin();
            return server.events.Waiting() > 0;
        }));
        EXPECT_EQ(server.events.Next(), (Event{Event::kStop, 100, kStopBytes}));
    }
}

TEST(LinkShutdown, EndsUnderTrafficWhileCallbacksSend)
{
    for (const bool byDestroy : {true, false}) {
        SCOPED_TRACE(byDestroy);
        auto core = std::make_unique<RunningCore>();
        StreamServer server;
        server.events.hook = [&](const Event&) { server.Send(server.lastAcceptHandle, "answer"); };
        std::atomic<bool> stop{false};
        std::thread traffic([&] {
            for (LinkPeer peer(server.port); !stop; ++peer.code) {
                peer.Send(peer.Syn(peer.ownId));
                for (std::string answer; !(answer = peer.Receive(Duration(2))).empty();) {
                    if (answer[2] == LinkPeer::kSynRet) {
                        peer.Send(LinkPeer::Data(static_cast<uint16_t>(ReadBigEndian(answer, 4, 2)), 0, "more"));
                    }
                }
            }
        });
        EXPECT_TRUE(WaitUntil([&] { return server.events.Waiting() > 20; }));
        if (byDestroy) {
            server.Destroy();
            EXPECT_EQ(GetKRUDPLinkMgr()->GetCurrNum(), 0u);
        }
        core.reset();
        server.handle = -1;
        stop = true;
        traffic.join();
    }
}

}  // namespace
}  // namespace Ostrel
