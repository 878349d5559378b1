/*
 * Drives the runtime's socket calls over the loopback, with a scripted peer or a second thread at
 * the other end. Streams are checked for timed accepts and connects, exact byte counts when a send
 * is cut short, and the ways a blocked call can be ended. Datagram tests cover oversized messages,
 * multicast membership and buffer sizes, and a last test selects among more sockets than a system
 * set holds. The flooding tests rely on the small buffers that Connection sets, since a send has
 * to run out of room before it can stall.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <vector>

#include "tests/runtime/Fixture.h"
#include "tests/support/Bytes.h"
#include "tests/support/Environment.h"

using namespace Testing;

namespace {

using Sockets = StartedRuntime;

COwnedSocket Listener(const std::string& address = kLoopback)
{
    COwnedSocket listener = BoundSocket(ZRT_SOCK_STREAM, address);
    EXPECT_EQ(ZRT_Listen(listener.Get(), ZRT_SOMAXCONN), 0);
    return listener;
}

// Folds the three outcomes of one receive into a string, so that a single comparison tells them
// apart: the data, an empty string for an orderly close, or "error" with the system's number.
std::string ReceiveText(const COwnedSocket& socket)
{
    char bytes[64];
    const int32_t count = ZRT_Recv(socket.Get(), bytes, sizeof bytes);
    return count < 0 ? "error " + std::to_string(ZRT_GetSystemLastError()) : std::string(bytes, count);
}

// Returns once the call, which is meant to block, has been ended. The ending counts whether or not it comes first.
void EndBlockedCall(const std::function<void()>& call, const std::function<void()>& end)
{
    std::atomic<bool> returned{false};
    // Declared after the flag, so that the thread is joined while the flag it writes to still
    // exists.
    CJoiningThread thread;
    thread.Start([&] {
        call();
        returned = true;
    });
    // The wait is expected to run out: a call that returned within these 100 milliseconds did not
    // block.
    EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, Duration(100)));
    end();
}

TEST_F(Sockets, AcceptAndExchangeOverBothFamilies)
{
    for (const char* address : {kLoopback, kLoopback6}) {
        SCOPED_TRACE(address);
        const COwnedSocket listener = Listener(address);
        // Nobody has connected yet, and a limit of 0 makes the accept return at once instead of
        // waiting.
        EXPECT_EQ(ZRT_Accept(listener.Get(), nullptr, 0), ZRT_INVALID_SOCKET);

        Socket peer = Socket::Connect(PortOf(listener), address);
        ZRT_ADDR_T from{};
        COwnedSocket accepted(ZRT_Accept(listener.Get(), &from, kLong));
        EXPECT_STREQ(ZRT_GetAddrString(&from), address);
        EXPECT_EQ(ZRT_GetAddrPort(&from), peer.Port());

        EXPECT_EQ(ZRT_Sendn(accepted.Get(), "ping", 4, kLong), 4);
        EXPECT_EQ(peer.Receive(4), "ping");
        peer.Send("pong");
        EXPECT_EQ(ReceiveText(accepted), "pong");
        peer.Close();
        EXPECT_EQ(ReceiveText(accepted), "");
    }
}

TEST_F(Sockets, OfIPv6LeaveTheIPv4PortAlone)
{
    const uint16_t port = FreePort();
    const COwnedSocket six(ZRT_CreateSocket(ZRT_AF_INET6, ZRT_SOCK_STREAM, ZRT_IPPROTO_TCP));
    // The IPv6 wildcard can also claim the IPv4 side of a port on systems with dual-stack sockets.
    // The IPv4 connect below must therefore find no listener.
    const ZRT_ADDR_T any = Address("::", port);
    ASSERT_EQ(ZRT_Bind(six.Get(), &any), 0);
    ASSERT_EQ(ZRT_Listen(six.Get(), 1), 0);
    EXPECT_FALSE(Socket::Connect(port));
}

TEST_F(Sockets, ReportARefusalAsSuchAndNotAsATimeOut)
{
    // Both the limited and the unlimited connect have to pass on the refusal; the limited one must
    // not turn it into a time-out.
    for (const uint32_t limit : {kLong, ZRT_INFINITE}) {
        const ZRT_ADDR_T closed = Address(kLoopback, FreePort());
        EXPECT_EQ(ZRT_ConnectWithTimeOut(BoundSocket(ZRT_SOCK_STREAM).Get(), &closed, limit), -1);
        EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ECONNREFUSED);
    }
}

TEST_F(Sockets, BlockAfterAConnectAndASendUntilToldOtherwise)
{
    const Connection c;
    ZRT_Sendn(c.ours.Get(), "x", 1, kLong);
    // Had the connect or the send with a time limit left the socket non-blocking, this receive
    // would fail at once and never see "late".
    EndBlockedCall([&] { EXPECT_EQ(ReceiveText(c.ours), "late"); }, [&] { c.peer.Send("late"); });
    // The reverse of the above: a mode the caller chose must outlast a send with a time limit, so
    // the receive reports an error rather than waiting.
    ZRT_SetNonBlock(c.ours.Get(), 1);
    ZRT_Sendn(c.ours.Get(), "x", 1, kLong);
    EXPECT_EQ(ReceiveText(c.ours), "error 10035");
}

TEST_F(Sockets, SendEverythingToASlowReader)
{
    const Connection c;
    const std::string flood = RandomBytes(kFlood);
    CJoiningThread sender;
    // The flood exceeds what both system buffers hold, so sending and receiving on one thread
    // would deadlock.
    sender.Start([&] {
        ZRT_SetCork(c.ours.Get(), 1);
        EXPECT_EQ(ZRT_Sendn(c.ours.Get(), flood.data(), kFlood, ZRT_INFINITE), int{kFlood});
        // Taking the cork out releases a last partial segment that the system may be holding back.
        ZRT_SetCork(c.ours.Get(), 0);
    });
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of random bytes.
    EXPECT_TRUE(c.peer.Receive(kFlood) == flood);
}

TEST_F(Sockets, GiveUpOnAStalledReaderWithAnExactCount)
{
    Connection c;
    const std::string flood(kFlood, 'x');
    // Windows takes one send of any size beyond its buffer, so it may be the second that is cut short.
    size_t total = 0;
    // The starting value merely lets the loop begin. The total is raised after the short call too,
    // so a full first send and a second cut at 100000 bytes give kFlood + 100000.
    for (int32_t sent = kFlood; sent == kFlood; total += sent) {
        sent = ZRT_Sendn(c.ours.Get(), flood.data(), kFlood, 100);
    }
    EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ETIMEDOUT);
    // Closing our end lets the peer read to the end of the stream. What the system already
    // accepted is still delivered, so the peer's count must equal the total.
    c.ours.Reset();
    EXPECT_EQ(c.peer.ReceiveToEnd().size(), total);
}

// Sends what is left of the stream, cut into buffers of the sizes given in turn, until the system has no room. Returns
// whether any call was cut short inside its buffers.
bool SendGatheredUntilFull(const COwnedSocket& socket, std::string_view stream, size_t& sent)
{
    // One round of these sizes covers 74001 bytes and mixes tiny, odd and large buffers. The empty
    // one in the middle must neither end the call nor shift the bytes after it.
    constexpr uint32_t kSizes[] = {1, 1460, 0, 7001, 65536, 3};
    bool bCut = false;
    while (sent < stream.size()) {
        ZRT_SEND_BUF_T buffers[ZRT_SEND_BUFS_MAX];
        uint32_t dwCount = 0;
        size_t offered = 0;
        // Each call starts again at the first unsent byte, wherever the last one stopped. With
        // 1000 bytes sent, the first buffer holds byte 1000 and the second the 1460 bytes from
        // 1001 on.
        for (size_t at = sent; dwCount < ZRT_SEND_BUFS_MAX && at < stream.size(); ++dwCount) {
            const auto dwLength = static_cast<uint32_t>(std::min<size_t>(kSizes[dwCount % 6], stream.size() - at));
            buffers[dwCount] = {stream.data() + at, dwLength};
            at += dwLength;
            offered += dwLength;
        }
        const int32_t iSent = ZRT_SendGatheredNoWait(socket.Get(), buffers, dwCount);
        if (iSent < 0) {
            // A full system buffer is the one failure expected here; the caller waits for room and
            // calls again.
            EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_EWOULDBLOCK);
            return bCut;
        }
        bCut |= static_cast<size_t>(iSent) < offered;
        sent += iSent;
    }
    return bCut;
}

TEST_F(Sockets, SendGatheredBuffersAsOneStreamAndGoOnFromTheExactByte)
{
    const Connection c;
    const std::string stream = RandomBytes(kFlood);
    size_t sent = 0;
    // Windows may take a whole call beyond its buffer, and refuse the next.
    EXPECT_TRUE(SendGatheredUntilFull(c.ours, stream, sent) || OnWindows());
    // Nobody has read yet, so some of the stream must remain, or the resuming below would go
    // untested.
    EXPECT_LT(sent, stream.size());

    // The peer has to read on another thread while this one refills the buffer, as neither could
    // finish alone.
    auto received = std::async(std::launch::async, [&] { return c.peer.Receive(stream.size()); });
    while (sent < stream.size()) {
        ASSERT_EQ(ZRT_WaitWritable(c.ours.Get(), kLong), 1);
        SendGatheredUntilFull(c.ours, stream, sent);
    }
    EXPECT_TRUE(received.get() == stream);
}

TEST_F(Sockets, RefuseAGatheredSendTheyCannotTake)
{
    const Connection c;
    std::vector<ZRT_SEND_BUF_T> buffers(ZRT_SEND_BUFS_MAX + 1, ZRT_SEND_BUF_T{"x", 1});
    const ZRT_SEND_BUF_T missing[] = {{"x", 1}, {nullptr, 1}};
    // Together these lengths pass what the signed 32-bit result can express. The refusal must come
    // before the data is touched, since "x" is far shorter than claimed.
    const ZRT_SEND_BUF_T tooLarge[] = {{"x", 0x7FFFFFFF}, {"x", 1}};
    const struct {
        const ZRT_SEND_BUF_T* pBuffers;
        uint32_t dwCount;
    } cases[] = {{buffers.data(), ZRT_SEND_BUFS_MAX + 1}, {missing, 2}, {tooLarge, 2}, {nullptr, 1}};
    for (const auto& refused : cases) {
        SCOPED_TRACE(&refused - cases);
        EXPECT_EQ(ZRT_SendGatheredNoWait(c.ours.Get(), refused.pBuffers, refused.dwCount), -1);
        EXPECT_EQ(ZRT_GetSystemLastError(), 10022u);
    }
    // The maximum itself is still allowed; one buffer more was refused above.
    EXPECT_EQ(ZRT_SendGatheredNoWait(c.ours.Get(), buffers.data(), ZRT_SEND_BUFS_MAX), int32_t{ZRT_SEND_BUFS_MAX});
    EXPECT_EQ(c.peer.Receive(ZRT_SEND_BUFS_MAX), std::string(ZRT_SEND_BUFS_MAX, 'x'));
}

TEST_F(Sockets, ReportAResetWithoutASignal)
{
    Connection c;
    c.peer.Reset();
    const std::string received = ReceiveText(c.ours);
    // Wine shows a reset that came before the receive as an orderly close.
    EXPECT_TRUE(received == "error 10054" || (OnWindows() && received.empty())) << received;
    // The send returns the number of bytes it got rid of, here 0, and leaves the cause to the last
    // error. On POSIX systems such a write can raise SIGPIPE, which would end the whole test
    // program.
    EXPECT_EQ(ZRT_Sendn(c.ours.Get(), "x", 1, kLong), 0);
    EXPECT_THAT(ZRT_GetSystemLastError(), testing::AnyOf(ZRT_ECONNABORTED, ZRT_ECONNRESET));
}

TEST_F(Sockets, WakeWhoeverWaitsToReadWithoutTellingThePeer)
{
    const COwnedSocket listener = Listener();
    EndBlockedCall([&] { EXPECT_EQ(ZRT_Accept(listener.Get(), nullptr, ZRT_INFINITE), ZRT_INVALID_SOCKET); },
                   [&] { ZRT_WakeSocket(listener.Get()); });

    const COwnedSocket udp = BoundSocket(ZRT_SOCK_DGRAM);
    // The wait answers 1 as if there were data, although no datagram has arrived.
    EndBlockedCall([&] { EXPECT_EQ(ZRT_WaitReadable(udp.Get(), ZRT_INFINITE), 1); },
                   [&] { ZRT_WakeSocket(udp.Get()); });

    const Connection c;
    // A woken receive looks like an orderly close to its caller, but the peer must see neither
    // data nor an end, and the sending direction must go on working.
    EndBlockedCall([&] { EXPECT_EQ(ReceiveText(c.ours), ""); }, [&] { ZRT_WakeSocket(c.ours.Get()); });
    EXPECT_FALSE(c.peer.Readable(Duration(0)));
    EXPECT_EQ(ZRT_Sendn(c.ours.Get(), "bye", 3, kLong), 3);
    EXPECT_EQ(c.peer.Receive(3), "bye");
}

TEST_F(Sockets, WakeAStalledSenderByShuttingDown)
{
    const Connection c;
    const std::string flood(kFlood, 'x');
    const auto sendForEver = [&] {
        // The peer never reads, so a call soon stalls without a time limit. The loop ends when the
        // shutdown makes that call return less than the full count.
        while (ZRT_Sendn(c.ours.Get(), flood.data(), kFlood, ZRT_INFINITE) == kFlood) {
        }
    };
    EndBlockedCall(sendForEver, [&] { EXPECT_EQ(ZRT_ShutDown(c.ours.Get(), ZRT_SHUT_RDWR), 0); });
    // A datagram socket without a connection has nothing to shut down, yet the call must count as
    // a success.
    EXPECT_EQ(ZRT_ShutDown(BoundSocket(ZRT_SOCK_DGRAM).Get(), ZRT_SHUT_RDWR), 0);
}

TEST_F(Sockets, NameADatagramsSenderAndDropOneThatDoesNotFit)
{
    for (const char* address : {kLoopback, kLoopback6}) {
        SCOPED_TRACE(address);
        const COwnedSocket udp = BoundSocket(ZRT_SOCK_DGRAM, address);
        EXPECT_EQ(ZRT_SetUdpConnReset(udp.Get(), 0), 0);
        const Socket peer = Socket::Udp(0, address);
        peer.SendTo("12345", PortOf(udp), address);
        peer.SendTo("abcd", PortOf(udp), address);

        char bytes[4];
        ZRT_ADDR_T from{};
        // Five bytes do not fit into four, so the whole datagram is dropped with an error. The
        // next receive yields "abcd" and not the leftover "5".
        EXPECT_EQ(ZRT_RecvFrom(udp.Get(), bytes, sizeof bytes, &from), -1);
        EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_EMSGSIZE);
        ASSERT_EQ(ZRT_RecvFrom(udp.Get(), bytes, sizeof bytes, &from), 4);
        // Replying to the address just filled in proves that it names the sender.
        EXPECT_EQ(ZRT_SendTo(udp.Get(), bytes, sizeof bytes, &from), 4);
        EXPECT_EQ(peer.ReceiveFrom().value().bytes, "abcd");
    }
}

TEST_F(Sockets, JoinAndLeaveAMulticastGroupOnce)
{
    const COwnedSocket udp = BoundSocket(ZRT_SOCK_DGRAM, "0.0.0.0");
    const ZRT_ADDR_T local = Address(kLoopback, 0);
    const ZRT_ADDR_T group = Address("239.1.2.3", 0);
    // The loopback address is no multicast group, so joining it fails.
    EXPECT_EQ(ZRT_JoinMultiCastGroup(udp.Get(), &local, &local), -1);
    EXPECT_EQ(ZRT_JoinMultiCastGroup(udp.Get(), &local, &group), 0);
    EXPECT_EQ(ZRT_LeaveMultiCastGroup(udp.Get(), &local, &group), 0);
    // The membership ended with the first leave, so a second has nothing to give up.
    EXPECT_EQ(ZRT_LeaveMultiCastGroup(udp.Get(), &local, &group), -1);
}

TEST_F(Sockets, ReadBufferSizesBackAsTheyWereSet)
{
    const COwnedSocket udp = BoundSocket(ZRT_SOCK_DGRAM);
    ASSERT_EQ(ZRT_SetBuffSize(udp.Get(), 70000, 80000), 0);
    // A size of 0 leaves that buffer alone: sending stays at 70000 while receiving goes from 80000
    // to 90000. Linux reports twice the size that was set, which must not show in the values read
    // back.
    ASSERT_EQ(ZRT_SetBuffSize(udp.Get(), 0, 90000), 0);
    int32_t send = 0;
    int32_t receive = 0;
    ASSERT_EQ(ZRT_GetBuffSize(udp.Get(), &send, &receive), 0);
    EXPECT_EQ(send, 70000);
    EXPECT_EQ(receive, 90000);
}

TEST_F(Sockets, AreSelectedBeyondTheSizeOfASystemSet)
{
    std::vector<COwnedSocket> sockets;
    ZRT_FD_SET_T all;
    // Linux's fd_set has room for 1024 descriptors, so 1100 sockets go past it.
    for (int i = 0; i < 1100; ++i) {
        // Only the last has a port, so that no other test's stray datagram makes one readable.
        all.push_back(sockets.emplace_back(ZRT_CreateSocket(ZRT_AF_INET, ZRT_SOCK_DGRAM, 0)).Get());
    }
    const ZRT_ADDR_T addr = Address(kLoopback, FreePort());
    ASSERT_EQ(ZRT_Bind(all.back(), &addr), 0);

    // Selecting rewrites the set to the sockets that are ready, none after a time-out, so every
    // call gets a fresh copy.
    ZRT_FD_SET_T readable = all;
    ZRT_TIMEVAL_T limit = ZRT_MakeTimeval(10);
    EXPECT_EQ(ZRT_Select(0, &readable, nullptr, nullptr, &limit), 0);
    EXPECT_FALSE(ZRT_FdIsSet(all.back(), &readable));

    Socket::Udp().SendTo("x", ZRT_GetAddrPort(&addr));
    readable = all;
    limit = ZRT_MakeTimeval(kLong);
    EXPECT_EQ(ZRT_Select(0, &readable, nullptr, nullptr, &limit), 1);
    EXPECT_THAT(readable, testing::ElementsAre(all.back()));

    // This closes the last socket while its number stays in the full set. Both that stale number
    // and the invalid one must fail at once instead of waiting out the limit.
    sockets.pop_back();
    for (const ZRT_SOCKET gone : {all.back(), ZRT_INVALID_SOCKET}) {
        EXPECT_EQ(ZRT_WaitReadable(gone, kLong), -1);
        EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_ENOTSOCK);
    }
}

}  // namespace
