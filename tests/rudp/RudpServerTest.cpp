// A server endpoint against scripted clients.
#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "src/Base/Transmit/KRUDP/KRUdp.h"
#include "tests/rudp/RudpFixture.h"
#include "tests/rudp/RudpPeer.h"

namespace Ostrel {
namespace {

using namespace Testing;

// Runs one listening endpoint that reports to a Recorder, while RudpPeer objects play the clients
// packet by packet. Members are destroyed in reverse order of declaration: kept, then server, then
// events. So the Recorder whose address Listen hands over outlives the server that calls it.
class RudpServer : public RudpFixture {
protected:
    void Listen() { ASSERT_TRUE(server.Listen(port, Recorder::Callback, &events)); }

    // Uses EXPECT because ASSERT needs a void function. The version has to be set before Connect,
    // which offers it to the server.
    RudpPeer Connected(int version = 2)
    {
        RudpPeer peer(port);
        peer.version = version;
        EXPECT_FALSE(peer.Connect().empty());
        return peer;
    }

    // Passes only if nothing else was sent to the peer before.
    static void ExpectOnlyAHeartbeatAnswer(const RudpPeer& peer)
    {
        peer.Send(peer.Control(RudpPeer::kHeart));
        EXPECT_EQ(ToHex(peer.Receive()), ToHex(peer.TheirControl(RudpPeer::kHeartRet)));
    }

    // A peer of a finished step stays open until the test ends. A later peer that the system gave the same port would
    // have the same code, and the server would take it for the finished session.
    RudpPeer& Kept(RudpPeer peer) { return kept.emplace_back(std::move(peer)); }

    const uint16_t port = FreePort();
    Recorder events;
    RudpObject server{ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_SERVER};
    // A deque, because adding at its end leaves references to earlier elements valid. Tests hold
    // the reference that Kept returns while more peers are added.
    std::deque<RudpPeer> kept;
};

TEST_F(RudpServer, SpeaksEachVersion)
{
    Listen();
    for (const int offered : {0, 1, 2, 3}) {
        SCOPED_TRACE(offered);
        RudpPeer& peer = Kept(RudpPeer(port));
        peer.version = offered;
        const std::string initAck = peer.Connect();
        // The server settles on the lower of the offer and 2, so an offer of 3 goes on as 2. The
        // peer takes on that version before the comparison, because the expected packets are built
        // from it.
        peer.version = std::min(offered, 2);
        EXPECT_EQ(initAck, peer.TheirControl(RudpPeer::kInitAck) + BigEndian(peer.remoteId, 2));
        const int session = peer.remoteId;

        // Unit 1 goes out before unit 0. The first number of an acknowledgement is the highest
        // unit received, the second the last one before any gap. With unit 0 missing the second is
        // 0xFFFFFFFF, one before 0; once unit 0 is there, both are 1.
        peer.Send(peer.Data(1, "second"));
        EXPECT_EQ(peer.Receive(), peer.TheirAck(1, 0xFFFFFFFF));
        // The second copy of unit 0 is acknowledged again but not delivered again: the events
        // below hold each message once, in order of sequence and not of arrival.
        for (int repeat = 0; repeat < 2; ++repeat) {
            peer.Send(peer.Data(0, "first"));
            EXPECT_EQ(peer.Receive(), peer.TheirAck(1, 1));
        }
        const Event first = events.Next();
        EXPECT_EQ(first, (Event{Event::kFirst, session, "first"}));
        EXPECT_EQ(first.address, kLoopback);
        EXPECT_EQ(first.port, peer.socket.Port());
        EXPECT_EQ(events.Next(), (Event{Event::kData, session, "second"}));
        ExpectOnlyAHeartbeatAnswer(peer);

        // One byte more than two full units: 2877 = 1438 + 1438 + 1. That gives a first, a middle
        // and a last unit, the last with a single byte.
        const std::string message = RandomBytes(2877);
        EXPECT_EQ(SendOn(session, message), 2877);
        EXPECT_EQ(peer.Receive(), peer.TheirData(0, 1, message.substr(0, 1438), RudpPeer::kFirst));
        EXPECT_EQ(peer.Receive(), peer.TheirData(1, 1, message.substr(1438, 1438), RudpPeer::kMiddle));
        EXPECT_EQ(peer.Receive(), peer.TheirData(2, 1, message.substr(2876), RudpPeer::kLast));

        peer.Send(peer.Control(RudpPeer::kFin));
        // Asks for the type it wants because the three units above were not acknowledged, so
        // resends of them may arrive first.
        EXPECT_EQ(peer.Receive(RudpPeer::kFinRet), peer.TheirControl(RudpPeer::kFinRet));
        EXPECT_EQ(SendOn(session, "too late"), -1);
        EXPECT_EQ(LastError(), kErrSend);
        peer.Send(peer.Control(RudpPeer::kFin));
        // The session is gone by now. The repeated FIN gets no answer, so the first packet that is
        // not data must answer the heartbeat, and it carries 0xFFFF in place of a session number.
        peer.Send(peer.Control(RudpPeer::kHeart));
        std::string answer;
        while (RudpPeer::TypeOf(answer = peer.Receive()) == RudpPeer::kData) {
            // a resend that was under way when the FIN came
        }
        EXPECT_EQ(ToHex(answer), ToHex(RudpPeer::Head(12, RudpPeer::kHeartRet, peer.version, 0xFFFF, peer.code)));
    }
    // Neither the duplicates nor the FINs of the four rounds have produced an event.
    EXPECT_EQ(events.Waiting(), 0u);
}

TEST_F(RudpServer, PassesPlainDatagramsBothWays)
{
    Listen();
    const RudpPeer peer(port);
    // One byte over the largest datagram that is passed on. Nothing checks it here; the loop does,
    // because its first event has to be "x".
    peer.Send(RandomBytes(8193));
    // The second string is cut to 11 bytes, "RUDP 11 lon", one fewer than the 12-byte head of a
    // control packet, so it counts as plain data. Plain data belong to no session and are reported
    // with handle -1.
    for (const std::string& bytes : {std::string("x"), std::string("RUDP 11 long", 11), RandomBytes(8192)}) {
        peer.Send(bytes);
        EXPECT_EQ(events.Next(), (Event{Event::kPlain, -1, bytes}));
    }
    const auto to = SockAddr(peer.socket.Port());
    EXPECT_EQ(COM_KRUDP_SendTo(server.Handle(), reinterpret_cast<const BYTE*>("back"), 4, &to, 0), 4);
    EXPECT_EQ(peer.Receive(), "back");
}

TEST_F(RudpServer, AnswersDataThatNoSessionTakesWithInvalid)
{
    Listen();
    const RudpPeer good = Connected();
    RudpObject other(ENUM_KRUDP_TYPE_SESSION, ENUM_KRUDP_MODE_SERVER);
    const uint16_t otherPort = FreePort();
    ASSERT_TRUE(other.Listen(otherPort, Recorder::Callback, &events));
    RudpPeer peer(otherPort);
    peer.Connect();
    const uint16_t foreignSession = peer.remoteId;
    // The peer keeps its socket and only aims at the first server from now on. Its session number
    // was saved above, as the loop overwrites remoteId.
    peer.port = port;

    // A free slot, an endpoint, a session of another address, and its own session at another endpoint.
    for (const int id : {500, server.Handle(), int{good.remoteId}, int{foreignSession}}) {
        SCOPED_TRACE(id);
        peer.remoteId = static_cast<uint16_t>(id);
        // Leaves the version at 2 for the packets after the loop. Four packets go out and two
        // answers come back, for the data of version 1 and of version 2. So data of version 0 and
        // a heartbeat for an unknown session stay unanswered.
        for (peer.version = 0; peer.version < 2; ++peer.version) {
            peer.Send(peer.Data(0, "x"));
        }
        peer.Send(peer.Control(RudpPeer::kHeart));
        peer.Send(peer.Data(0, "x"));
        EXPECT_EQ(peer.Receive(), RudpPeer::Head(12, RudpPeer::kInvalid, 1, peer.ownId, 0xFFFFFFFF));
        EXPECT_EQ(peer.Receive(), peer.TheirControl(RudpPeer::kInvalid));
    }

    // A head that is neither 20 nor 28 bytes names nobody.
    peer.Send(RudpPeer::Head(24, RudpPeer::kData, 3, 500, 0) + std::string(12, '\xFF') + "x");
    EXPECT_EQ(peer.Receive(), RudpPeer::Head(12, RudpPeer::kInvalid, 0, 0, 0));

    RudpPeer wrongCode = Connected();
    // Session and address are right and only the code differs. The refusal repeats the code that
    // the packet carried, which is why it is compared with the altered peer.
    ++wrongCode.code;
    wrongCode.Write("x");
    EXPECT_EQ(wrongCode.Receive(), wrongCode.TheirControl(RudpPeer::kInvalid));
    EXPECT_EQ(events.Waiting(), 0u);
}

TEST_F(RudpServer, DropsBadPacketsAndGoesOn)
{
    Listen();
    for (const int version : {0, 2}) {
        SCOPED_TRACE(version);
        RudpPeer& peer = Kept(Connected(version));
        const auto head = [&](int length, int type, uint32_t number = 0) {
            return RudpPeer::Head(length, type, 3, peer.remoteId, number);
        };
        // Head writes 12 bytes whatever length it states, and the strings behind it make up the
        // rest. For example, a stated 28 with 15 more bytes is 27 in all, one short. The entries
        // with code + 1 are well formed but carry a code that is not the session's.
        std::vector<std::string> packets = {
            head(12, RudpPeer::kData),
            head(0, RudpPeer::kData) + std::string(20, '\0'),
            head(15, RudpPeer::kData) + std::string(20, '\0'),
            head(28, RudpPeer::kData) + std::string(15, '\0'),
            head(255, RudpPeer::kData) + std::string(100, '\0'),
            peer.Data(0, std::string(1451, 'x')),
            RudpPeer::Head(28, RudpPeer::kData, 3, 20480, 0) + std::string(17, '\0'),
            head(12, 3),
            head(12, 10),
            peer.Control(RudpPeer::kAck),
            peer.Control(RudpPeer::kInitAck) + "\xFF\xFF",
            head(12, RudpPeer::kFin, peer.code + 1),
            head(12, RudpPeer::kInvalid, peer.code + 1),
            head(12, RudpPeer::kInvalid, 0xFFFFFFFF),
        };
        // These heads state 16 and 20 bytes and are filled exactly (12 + 4 and 12 + 8), but have
        // no room for a code. They are tried on a session of version 2 only.
        if (version == 2) {
            packets.push_back(head(16, RudpPeer::kData) + std::string(4, '\xFF') + "no code");
            packets.push_back(head(20, RudpPeer::kData) + std::string(8, '\xFF') + "no code");
        }
        for (const std::string& packet : packets) {
            SCOPED_TRACE(ToHex(packet.substr(0, 16)));
            peer.Send(packet);
            // Checked after each packet, so that a failure names the packet that drew an answer or
            // ended the session.
            ExpectOnlyAHeartbeatAnswer(peer);
        }
        // Were unit 128 stored, it would take the place of unit 0, and the event below would not
        // be "good". That event also has to be the session's first, so none of the packets above
        // was delivered.
        peer.Send(peer.Data(128, "in the slot of unit 0"));
        peer.Write("good");
        EXPECT_EQ(events.Next(), (Event{Event::kFirst, peer.remoteId, "good"}));
    }
}

TEST_F(RudpServer, StopsSendingAfterAGenuineInvalid)
{
    Listen();
    for (const int version : {1, 2}) {
        const RudpPeer& peer = Kept(Connected(version));
        // What makes the packet genuine depends on the version: all ones in version 1, the
        // session's own code in version 2.
        peer.Send(RudpPeer::Head(12, RudpPeer::kInvalid, version, peer.remoteId, version == 1 ? ~0u : peer.code));
        // Sending returns before the server has read the packet. Without this wait SendOn could
        // still find the session open.
        events.Settle(port);
        EXPECT_EQ(SendOn(peer.remoteId, "x"), -1);
    }
}

TEST_F(RudpServer, AnswersARepeatedInitAndReplacesAnEarlierConnection)
{
    Listen();
    RudpPeer peer(port);
    const std::string answer = peer.Connect();
    const int oldSession = peer.remoteId;
    // The same code from the same address means a repeated request, so the answer names the
    // existing session and no second one is made.
    EXPECT_EQ(peer.Connect(), answer);

    RudpPeer replayer(port);
    // The same bytes from another socket. The count of 2, the server and one session, shows that
    // they open nothing.
    replayer.Send(peer.Init());
    events.Settle(port);
    EXPECT_EQ(ObjectCount(), 2u);

    // A new code from the same address is a new connection. The old session is reported as stopped
    // and leaves the table, so the count is 2 again at the end.
    ++peer.code;
    peer.Connect();
    EXPECT_NE(peer.remoteId, oldSession);
    EXPECT_EQ(events.Next(), (Event{Event::kStop, oldSession}));
    peer.Write("anew");
    EXPECT_EQ(events.Next(), (Event{Event::kFirst, peer.remoteId, "anew"}));
    EXPECT_EQ(ObjectCount(), 2u);
}

TEST_F(RudpServer, KeepsTwentyOneUnitsInFlightAndResendsTheOldest)
{
    Listen();
    const RudpPeer peer = Connected();
    // Reads the sequence number, four bytes at offset 8 of the head, and asks for data packets
    // only.
    const auto nextSequence = [&] { return ReadBigEndian(peer.Receive(RudpPeer::kData), 8, 4); };
    // Fills the session's send queue exactly: 175 units of 1438 bytes are 251650 bytes. One more
    // message finds no room within its 100 ms and fails.
    ASSERT_EQ(SendOn(peer.remoteId, std::string(175 * RudpPeer::kUnit, 'x')), 175 * 1438);
    EXPECT_EQ(SendOn(peer.remoteId, "no room", 100), -1);
    for (uint32_t sequence = 0; sequence <= 20; ++sequence) {
        ASSERT_EQ(nextSequence(), sequence);
    }
    // Units 0 to 20 are in flight and unacknowledged, so the next packet is a resend of unit 0 and
    // not unit 21.
    EXPECT_EQ(nextSequence(), 0u);

    // Says that unit 20 has arrived but that nothing is complete beyond unit 0. The window moves
    // up by one, to units 1 to 21, so the only new unit is 21 and the oldest open one is 1.
    peer.Send(peer.Ack(20, 0));
    uint64_t sequence = 0;
    // Passes over resends of units 0 and 1 that may come before the first new unit.
    EXPECT_TRUE(WaitUntil([&] { return (sequence = nextSequence()) > 1; }));
    EXPECT_EQ(sequence, 21u);
    EXPECT_EQ(nextSequence(), 1u);
}

TEST_F(RudpServer, ReportsSilentAndClosedSessionsAfterNinetySeconds)
{
    Listen();
    const RudpPeer silent = Connected();
    const RudpPeer closed = Connected();
    const RudpPeer alive = Connected();
    EXPECT_TRUE(COM_KRUDP_Close(closed.remoteId));
    EXPECT_EQ(closed.Receive(), closed.TheirControl(RudpPeer::kFin));
    EXPECT_EQ(SendOn(closed.remoteId, "would never be resent"), -1);

    events.Elapse(port, 2);
    // 2 + 80 = 82 s of silence, still under the limit. The next step of 11 s makes it 93 s for the
    // silent peers but only 11 s for the one that sends a heartbeat in between.
    events.Elapse(port, 80);
    EXPECT_EQ(events.Waiting(), 0u);
    // A heartbeat does not prolong a session that was closed on this side. The exchange with the
    // other peer follows on the same port, so this packet has been dealt with before the clock
    // moves.
    closed.Send(closed.Control(RudpPeer::kHeart));
    ExpectOnlyAHeartbeatAnswer(alive);
    events.Elapse(port, 11);
    EXPECT_EQ(events.Next(), (Event{Event::kStop, silent.remoteId}));
    EXPECT_EQ(events.Next(), (Event{Event::kStop, closed.remoteId}));
    events.Elapse(port, 2);
    EXPECT_EQ(events.Waiting(), 0u);
    EXPECT_EQ(ObjectCount(), 2u);

    // Closing the server sends a FIN to the remaining session and removes it, without a stop
    // event.
    EXPECT_TRUE(server.Close());
    EXPECT_EQ(alive.Receive(), alive.TheirControl(RudpPeer::kFin));
    EXPECT_EQ(events.Waiting(), 0u);
    EXPECT_EQ(ObjectCount(), 0u);
}

TEST_F(RudpServer, BreaksASessionWhoseUnitIsNeverAcknowledged)
{
    Listen();
    const RudpPeer peer = Connected();
    ASSERT_EQ(SendOn(peer.remoteId, "x"), 1);
    int transmissions = 0;
    {
        // 64 s in all, so silence is not the cause.
        const CRWGuard guard(peer.remoteId);
        CKRUdp& session = *guard.As<CKRUdp>();
        // Each turn takes one transmission, moves the clock by 500 ms and runs the sending step
        // itself. The bound of 200 ends the loop if the session never breaks.
        while (!session.IsBroken() && transmissions < 200) {
            ASSERT_EQ(peer.Receive(), peer.TheirData(0, 0xFFFFFFFF, "x"));
            ++transmissions;
            ZRT_AdvanceTimeTick(500);
            session.SendProc();
        }
    }
    // Counts transmissions that were sent but not yet read when the loop ended, until 50 ms pass
    // without one.
    while (!peer.Receive(Duration(50)).empty()) {
        ++transmissions;
    }
    EXPECT_EQ(transmissions, 127);
    EXPECT_EQ(events.Next(), (Event{Event::kStop, peer.remoteId}));
}

TEST_F(RudpServer, LetsARunningDeliveryEndBeforeAStopOrANewCallback)
{
    Mailbox<bool> entered;
    Mailbox<bool> release;
    // Holds the callback inside "slow" until the test releases it. Set before Listen, so that it
    // is in place when the first delivery runs.
    events.hook = [&](const Event& event) {
        if (event.bytes == "slow") {
            entered.Push(true);
            release.Pop();
        }
    };
    Listen();
    RudpPeer peer = Connected();
    const int oldSession = peer.remoteId;
    peer.Write("slow");
    ASSERT_TRUE(entered.Pop());
    ++peer.code;
    // Connect has to wait while the old session's callback runs, hence a thread of its own. That
    // thread uses peer until get returns, so the test leaves peer alone in between.
    auto reconnect = std::async(std::launch::async, [&] { peer.Connect(); });
    EXPECT_EQ(reconnect.wait_for(Duration(100)), std::future_status::timeout);
    release.Push(true);
    reconnect.get();
    EXPECT_EQ(events.Next(), (Event{Event::kFirst, oldSession, "slow"}));
    EXPECT_EQ(events.Next(), (Event{Event::kStop, oldSession}));

    peer.Write("slow");
    // Queued behind the delivery that is being held. Once the callback is unset this message is
    // kept, and setting a callback again delivers it.
    peer.Write("held back");
    ASSERT_TRUE(entered.Pop());
    auto unset = std::async(std::launch::async, [&] { COM_KRUDP_SetRecvFun(server.Handle(), nullptr, nullptr); });
    EXPECT_EQ(unset.wait_for(Duration(100)), std::future_status::timeout);
    release.Push(true);
    unset.get();
    EXPECT_EQ(events.Next().bytes, "slow");

    COM_KRUDP_SetRecvFun(server.Handle(), Recorder::Callback, &events);
    EXPECT_EQ(events.Next().bytes, "held back");
}

TEST(RudpShutdown, EndsUnderTrafficWhileCallbacksSend)
{
    for (const bool byClose : {true, false}) {
        SCOPED_TRACE(byClose);
        const uint16_t port = FreePort();
        // Declared outside the block of the core, as are stop and traffic, so callbacks and
        // clients can go on using them while the core shuts down. A message of 100000 bytes takes
        // 70 units; with room for 175, the third on a session waits, for up to 600000 ms. Shutdown
        // has to end that wait.
        Recorder events;
        // The clients acknowledge nothing, so this soon waits for room.
        events.hook = [](const Event& event) { SendOn(event.handle, std::string(100000, 'x'), 600000); };
        std::atomic<bool> stop{false};
        std::thread traffic;
        {
            const RunningCore core;
            KRUDP_LINK_NEW cond{};
            cond.iAf = ZRT_AF_INET;
            const int server = COM_KRUDP_Create(&cond);
            const auto addr = SockAddr(port);
            ASSERT_TRUE(COM_KRUDP_Bind(server, &addr) && COM_KRUDP_Listen(server, &events, Recorder::Callback));
            traffic = std::thread([&] {
                while (!stop) {
                    RudpPeer peer(port);
                    peer.Send(peer.Init());
                    const std::string answer = peer.Receive(Duration(20));
                    // A full answer is a 12-byte head and a 2-byte session number. If none came
                    // within 20 ms, the client sends to session 1 all the same.
                    peer.remoteId = answer.size() == 14 ? static_cast<uint16_t>(ReadBigEndian(answer, 12, 2)) : 1;
                    for (int i = 0; i < 5; ++i) {
                        peer.Write("more");
                    }
                }
            });
            // From here on a failure must not return early: destroying a thread that is still
            // joinable ends the process. Hence EXPECT and not ASSERT.
            EXPECT_TRUE(WaitUntil([&] { return events.Waiting() >= 2 && GetKRUDPLinkMgr()->GetCurrNum() > 5; }));
            if (byClose) {
                EXPECT_TRUE(COM_KRUDP_Close(server));
                EXPECT_EQ(GetKRUDPLinkMgr()->GetCurrNum(), 0u);
            }
        }
        stop = true;
        traffic.join();
    }
}

}  // namespace
}  // namespace Ostrel
