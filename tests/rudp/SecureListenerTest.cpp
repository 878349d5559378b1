/*
 * Drives a secure listener through its owner and through scripted devices. It checks how sessions
 * are told apart, closed, expired and replaced, what happens when threads or a shutdown overlap
 * with traffic, and which errors bad calls leave. Most tests exchange keys, let the host hear a
 * command and then compare session counts. Because packets are handled on other threads, a test
 * calls Settle or WaitUntil before it relies on a state that a packet should bring about.
 */
#include <future>
#include <set>
#include <thread>

#include "runtime/Clock.h"
#include "src/Base/Transmit/Secure/SecureInterface.h"
#include "src/Base/Transmit/Secure/SecureLinkListenMgr.h"
#include "src/Base/Transmit/ServerLinkBase.h"
#include "src/Base/Transmit/ServerLinkMgr.h"
#include "src/Base/Utils/MemberGuard.h"
#include "tests/rudp/RudpObject.h"
#include "tests/rudp/SecureFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Device = SecureDevice;

class SecureListener : public SecureFixture {
protected:
    static constexpr int kFirstListener = 0;

    static CMemberGuard<CServerLinkBase> Object(const SecureHost& host)
    {
        return {*Core().GetServerLinkMgr(), host.link.handle};
    }

    // Returns when the receive thread has dealt with the datagrams sent so far.
    static void Settle(SecureHost& host)
    {
        // A plain datagram from a new socket, queued behind those already sent to the port. No
        // other message may be waiting in the host, as the next one has to be this.
        Socket::Udp().SendTo("ping", host.link.port);
        ASSERT_EQ(host.Next().bytes, "ping");
    }
};

TEST(SecurePeerTable, FindsAPeerByItsWholeAddressAndPort)
{
    CSecurePeerTable table;
    ASSERT_TRUE(table.Add({5, 0, SockAddr(7000, "10.0.0.1"), true, false, 0}));
    ASSERT_TRUE(table.Add({6, 0, SockAddr(7000, "10.0.0.23"), true, false, 0}));
    EXPECT_EQ(table.FindByAddress(SockAddr(7000, "10.0.0.1")), 5);
    for (const auto& stranger : {SockAddr(7000, "10.0.0.12"), SockAddr(7000, "10.0.0.2"), SockAddr(6999, "10.0.0.1"),
                                 SockAddr(7001, "10.0.0.23")}) {
        EXPECT_EQ(table.FindByAddress(stranger), -1) << stranger.szIP;
    }
}

TEST_F(SecureListener, KeepsPeersApart)
{
    for (const char* address : {kLoopback, kLoopback6}) {
        SCOPED_TRACE(address);
        SecureHost host(address);
        const uint16_t port = host.link.port;
        Device devices[] = {{Device::kDatagram, port, address},
                            {Device::kDatagram, port, address},
                            {Device::kReliable, port, address},
                            {Device::kReliable, port, address}};
        for (Device& device : devices) {
            // Token and key derive from the peer's code, so that a reply made with another
            // session's key or token would differ from what Pack gives below.
            device.token = RandomBytes(12, device.peer.code);
            ASSERT_TRUE(device.Exchange(RandomBytes(16, device.peer.code + 1)));
        }
        std::set<int> handles;
        for (Device& device : devices) {
            const auto message = host.Hear(device, "mine");
            EXPECT_EQ(message.address, address);
            handles.insert(message.handle);
            host.Send(message, {"yours"});
            EXPECT_EQ(device.Read(), device.Pack({"yours"}));
        }
        EXPECT_EQ(handles.size(), 4u);

        const Socket stranger = Socket::Udp(0, address);
        // Sent in plain by an address without a session. The request to destroy therefore has
        // nothing to act on, and all four sessions remain.
        stranger.SendTo("destroy", port, address);
        EXPECT_EQ(host.Send(host.Next(), {"plain"}), 5);
        EXPECT_EQ(stranger.ReceiveFrom().value_or(Datagram{}).bytes, "plain");
        EXPECT_EQ(SessionCount(), 4u);

        host.link.Destroy();
        EXPECT_EQ(SessionCount(), 0u);
        EXPECT_EQ(devices[2].peer.Receive(RudpPeer::kFin), devices[2].peer.TheirControl(RudpPeer::kFin));
    }
}

TEST_F(SecureListener, DestroysAPeerWhenTheCallbackSaysSo)
{
    SecureHost host;
    Device datagrams(Device::kDatagram, host.link.port);
    ASSERT_TRUE(datagrams.Exchange());
    const auto gone = host.Hear(datagrams, "destroy");
    // The message is queued before the callback returns, so the session may still exist at that
    // point. The ping comes back only after the receive thread has gone on.
    Settle(host);
    EXPECT_EQ(SessionCount(), 0u);
    EXPECT_EQ(host.Send(gone, {"late"}), -1);
    EXPECT_EQ(LastError(), 12u);
    EXPECT_EQ(datagrams.Ask(Device::Hello(2)), Device::Reply(100, 0)) << "it starts afresh";

    for (const bool asCommand : {true, false}) {
        Device reliable(Device::kReliable, host.link.port);
        reliable.Write(asCommand ? reliable.Pack({"destroy"}) : "destroy");
        EXPECT_EQ(reliable.peer.Receive(RudpPeer::kFin), reliable.peer.TheirControl(RudpPeer::kFin));
        // The one that remains is the datagram peer's new session, opened by its hello above.
        EXPECT_TRUE(WaitUntil([] { return SessionCount() == 1; }));
    }
}

TEST_F(SecureListener, ClosesOnlyItsOwnPeersAndDropsTheirBacklog)
{
    Mailbox<int> entered;
    Mailbox<bool> leave;
    SecureHost host(kLoopback, [&](const auto& message) {
        if (message.bytes == "hold") {
            entered.Push(message.handle);
            leave.Pop();
        }
    });
    SecureHost other;
    Device device(Device::kReliable, host.link.port);
    ASSERT_TRUE(device.Exchange());
    // A handle of another listener's peer gives 0 but sets error 12, and the peer is left alone:
    // it goes on to send the next commands.
    EXPECT_EQ(Object(other)->CloseAcceptHandle(host.Hear(device, "first").handle), 0);
    EXPECT_EQ(LastError(), 12u);

    device.Write(device.Pack({"hold"}));
    device.Write(device.Pack({"backlog"}));
    const int handle = entered.Pop().value_or(-1);
    // Makes sure the backlog has been taken in. The ping arrives first because "hold" is queued
    // only after its hook ends.
    Settle(host);
    auto closed = std::async(std::launch::async, [&] { return Object(host)->CloseAcceptHandle(handle); });
    // The handle stops working as soon as the close has begun. Releasing the callback before that
    // could let the backlog through.
    EXPECT_TRUE(WaitUntil([&] { return Interim_SecureSetInfo(handle, 0, nullptr, 0) == -1; }));
    leave.Push(true);
    EXPECT_EQ(closed.get(), 0);
    EXPECT_EQ(Object(host)->CloseAcceptHandle(handle), 0) << "a peer that is gone";
    EXPECT_EQ(device.peer.Receive(RudpPeer::kFin), device.peer.TheirControl(RudpPeer::kFin));
    EXPECT_EQ(host.Next().bytes, "hold");

    // One thread delivers, so the backlog would come before this.
    Device next(Device::kReliable, host.link.port);
    host.Hear(next, "next");
    EXPECT_EQ(SessionCount(), 1u);
}

TEST_F(SecureListener, EndsASessionWithItsLinkAndReportsNothing)
{
    SecureHost host;
    const Device mute(Device::kReliable, host.link.port);
    Device device(Device::kReliable, host.link.port);
    ASSERT_TRUE(device.Exchange());

    // A new code makes the server replace the link, and the session with its key goes with it. The
    // device clears its own key so that Pack sends in clear.
    ++device.peer.code;
    device.peer.Connect();
    device.key.clear();
    const auto peer = host.Hear(device, "a new link has no key");
    // Only the new link's session counts. The other device has connected but sent nothing, and so
    // has no session.
    EXPECT_EQ(SessionCount(), 1u);

    // Moves the clock 10 s with each try until both silent links have run out and just the
    // listening endpoint is left.
    EXPECT_TRUE(WaitUntil([] {
        ZRT_AdvanceTimeTick(10000);
        return GetKRUDPLinkMgr()->GetCurrNum() == 1;
    }));
    EXPECT_EQ(SessionCount(), 0u);
    EXPECT_EQ(host.Send(peer, {"late"}), -1);
    EXPECT_EQ(host.Waiting(), 0u);
}

TEST_F(SecureListener, ExpiresIdleDatagramPeers)
{
    SecureHost host;
    const uint16_t port = host.link.port;
    Device junk(Device::kDatagram, port), talker(Device::kDatagram, port), kept(Device::kDatagram, port),
        lapsed(Device::kDatagram, port), reliable(Device::kReliable, port);
    // Used as a probe: the call gives -1 for a handle that no longer exists.
    const auto alive = [](int handle) { return Interim_SecureSetInfo(handle, 0, nullptr, 0) != -1; };
    const auto elapse = [&](int seconds) {
        Settle(host);
        // Steps of 40 s with a heartbeat in each keep the reliable link below its limit of 90 s of
        // silence, so only the datagram peers age.
        for (; seconds > 0; seconds -= 40) {
            reliable.peer.Send(reliable.peer.Control(RudpPeer::kHeart));
            reliable.peer.Receive(RudpPeer::kHeartRet);
            ZRT_AdvanceTimeTick(40000);
        }
    };

    junk.Write("ZQVT");
    const int handles[] = {host.Hear(talker, "hi").handle, host.Hear(kept, "keep").handle,
                           host.Hear(lapsed, "keep").handle, host.Hear(reliable, "keep").handle};
    elapse(200);
    host.Hear(talker, "hi");
    host.Hear(kept, "keep");
    host.Hear(lapsed, "no longer kept");
    // Nobody has gone after 200 s, not even the first device, whose four bytes alone opened a
    // session.
    EXPECT_EQ(SessionCount(), 5u);

    elapse(120);
    host.Hear(talker, "hi");
    EXPECT_EQ(std::tuple(alive(handles[0]), alive(handles[1]), alive(handles[2]), alive(handles[3])),
              std::tuple(true, true, false, true));
    // After 320 s in all, the first device and the one that withdrew its wish to be kept are gone.
    EXPECT_EQ(SessionCount(), 3u);

    elapse(320);
    Device newcomer(Device::kReliable, port);
    host.Hear(newcomer, "makes room");
    // The peer that asked to be kept was last heard 120 + 320 = 440 s ago and is gone too. What
    // remains is the reliable session, held by its heartbeats, and the newcomer.
    EXPECT_EQ(SessionCount(), 2u);
}

TEST_F(SecureListener, APeerThatTakesNoRepliesHoldsUpNobody)
{
    SecureHost host;
    Device deaf(Device::kReliable, host.link.port);

    // Its session queues 175 replies. Waiting 5 s for room for each further one would outlast the test's patience.
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 40; ++i) {
            deaf.Write("ZQNL");
        }
        host.Hear(deaf, "the delivery thread goes on");
    }
    // The same request as bare datagrams, which the receive thread handles itself; the ping shows
    // that it does not wait either.
    for (int i = 0; i < 20; ++i) {
        deaf.peer.Send("ZQNL");
    }
    Settle(host);
}

// Reliable data, datagrams from the same address and the host's sends all use one session's buffers and cipher.
TEST_F(SecureListener, ServesOneSessionFromThreeThreads)
{
    SecureHost host;
    Device device(Device::kReliable, host.link.port);
    ASSERT_TRUE(device.Exchange());
    const auto peer = host.Hear(device, "first");

    constexpr uint32_t kRounds = 40;
    std::thread sender([&] {
        for (uint32_t i = 0; i < kRounds; ++i) {
            // 52 bytes of head and 112 of body: 100 bytes are padded to seven blocks.
            EXPECT_EQ(host.Send(peer, {RandomBytes(100, i), 0x30, i}), 164);
        }
    });
    for (uint32_t i = 0; i < kRounds; ++i) {
        // A multiset, since the reliable message and the datagram are delivered by different
        // threads and may arrive in either order.
        const std::multiset<std::string> bodies{RandomBytes(1000, 2 * i + 1), RandomBytes(1000, 2 * i + 2)};
        device.Write(device.Pack({*bodies.begin()}));
        device.peer.Send(device.Pack({*bodies.rbegin()}));
        EXPECT_EQ((std::multiset{host.Next().bytes, host.Next().bytes}), bodies);
        EXPECT_EQ(device.Read(), device.Pack({RandomBytes(100, i), 0x30, i}));
    }
    sender.join();
    EXPECT_EQ(SessionCount(), 1u);
}

TEST(SecureShutdown, EndsUnderTrafficWithCallbacksThatSend)
{
    for (const bool byFini : {false, true}) {
        // Optional, so that the core can be ended early while the host and its link still exist.
        std::optional<RunningCore> core(std::in_place);
        // The hook needs the host, which does not exist yet when the hook is made. The pointer is
        // set before any device connects, so no callback finds it null.
        std::atomic<SecureHost*> self{nullptr};
        SecureHost host(kLoopback, [&](const auto& message) { self.load()->Send(message, {"answer"}); });
        self = &host;
        Device reliable(Device::kReliable, host.link.port), datagrams(Device::kDatagram, host.link.port);
        ASSERT_TRUE(reliable.Exchange() && datagrams.Exchange());
        // Packed once and sent by both devices. That works because Exchange gives both the same
        // default key and their tokens are equal too.
        const std::string command = reliable.Pack({"again"});

        std::atomic<bool> stop{false};
        std::thread traffic([&] {
            for (; !stop; std::this_thread::sleep_for(Duration(1))) {
                reliable.Write(command);
                datagrams.Write(command);
                Socket::Udp().SendTo("ZQNL", host.link.port);
            }
        });
        EXPECT_TRUE(WaitUntil([&] { return host.Waiting() > 40; }));
        if (byFini) {
            core.reset();
        } else {
            host.link.Destroy();
            EXPECT_EQ(GetCoreGlobalCtrl()->GetSecureLinkMgr()->GetCurrNum(), 0u);
            EXPECT_EQ(GetKRUDPLinkMgr()->GetCurrNum(), 0u);
        }
        stop = true;
        traffic.join();
    }
}

TEST_F(SecureListener, ReportsWhyItCannotStart)
{
    const SECURE_CREATE_PARAM param{};
    const struct {
        const SECURE_CREATE_PARAM* param;
        int addressType;
        int mode;
        DWORD error;
    } cases[] = {{nullptr, 0, 0, 17}, {&param, 2, 0, 17}, {&param, 0, 2, 17}, {&param, 0, 1, 999}};
    for (const auto& c : cases) {
        // A marker that shows whether the call sets an error. The last case expects it unchanged:
        // there the call fails and leaves the error alone.
        CoreBase_SetLastError(999);
        EXPECT_EQ(Interim_SecureCreate(c.param, c.addressType, c.mode), -1);
        EXPECT_EQ(LastError(), c.error);
    }

    // Wine binds a UDP socket to any IPv4 address, so the foreign one is IPv6.
    for (const auto& [address, error] : {std::pair("2001:db8::1", 72u), std::pair("no:address", 17u)}) {
        const SERVER_LINK_COND cond = SecureHost::Cond(address);
        EXPECT_EQ(Interim_CreateServerLink(&cond), -1);
        EXPECT_EQ(LastError(), error) << address;
    }
    // A failed start leaves neither a listener nor an endpoint behind.
    EXPECT_EQ(Core().GetSecureLinkServerMgr()->GetCurrNum(), 0u);
    EXPECT_EQ(GetKRUDPLinkMgr()->GetCurrNum(), 0u);
}

TEST_F(SecureListener, RefusesCallsOnAClosedListener)
{
    const SECURE_CREATE_PARAM param{};
    const int open = Interim_SecureCreate(&param, -1, 0);  // the core's Fini has to close this one
    const int closed = Interim_SecureCreate(&param, 0, 0);
    ASSERT_TRUE(Interim_SecureClose(closed));

    const KRUDP_SOCK_ADDR addr = SockAddr(FreePort());
    SECURE_SEND_DATA send{};
    send.iSessionID = -1;
    int size = 0;
    // Joined with || so that a single success fails the test: each of the eight calls has to
    // refuse.
    EXPECT_FALSE(Interim_SecureBind(closed, &addr) || Interim_SecureServSetRecvFun(closed, nullptr, nullptr) ||
                 Interim_SecureServCloseRemote(closed, 0) || Interim_SecureSetReuseAddr(closed, TRUE) ||
                 Interim_SecureSetSockBuffSize(closed, 4096, 4096) ||
                 Interim_SecureGetSockBuffSize(closed, &size, &size) || Interim_SecureShutDown(closed, 2) ||
                 Interim_SecureClose(closed));
    EXPECT_EQ(Interim_SecureServSendTo(closed, &send), -1);
    EXPECT_EQ(LastError(), 12u);

    // Without a callback the data go nowhere, and the exchange still works.
    ASSERT_TRUE(Interim_SecureBind(open, &addr));
    Device device(Device::kDatagram, addr.wPort);
    device.Write("plain");
    device.Write(device.Pack({"command"}));
    EXPECT_TRUE(device.Exchange());

    send.iSessionID = 0;  // a datagram peer needs its address with every send
    EXPECT_EQ(Interim_SecureServSendTo(open, &send), -1);
    EXPECT_EQ(LastError(), 8u);
}

TEST_F(SecureListener, ListensOnEveryAddressAndSizesItsBuffers)
{
    SecureHost host("");
    Settle(host);
    const auto sizesAfter = [&](DWORD send, DWORD receive) {
        std::pair<int, int> sizes;
        EXPECT_TRUE(Object(host)->EnlargeBufferSize(send, receive));
        EXPECT_TRUE(Interim_SecureGetSockBuffSize(kFirstListener, &sizes.first, &sizes.second));
        return sizes;
    };
    EXPECT_EQ(sizesAfter(20000, 50000), std::pair(20000, 50000));
    // A small number multiplies the current size, so 2 turns 20000 into 40000, and 0 leaves a size
    // as it is. A large number is the new size itself, even when it is smaller, as 4096 is in the
    // next line.
    EXPECT_EQ(sizesAfter(2, 0), std::pair(40000, 50000));
    EXPECT_EQ(sizesAfter(0, 4096), std::pair(40000, 4096));
}

}  // namespace
