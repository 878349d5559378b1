/*
 * Maps the run-time's socket calls onto Linux: accepting, receiving, sending, closing, options and
 * polling. Calls that a signal may interrupt are restarted, and sends ask for an error instead of
 * SIGPIPE. For code that cannot pass such a flag, CSigPipeGuard blocks the signal in the current
 * thread for its lifetime. Polling translates entries to pollfd records, waits in PollFor and
 * translates the results back.
 */
#include "runtime/Socket.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <new>

#include "runtime/CompletionPort.h"
#include "runtime/OwnedSocket.h"
#include "runtime/Platform.h"
#include "runtime/SocketApi.h"

using namespace Runtime;

namespace {

// ZRT_ShutDown passes iHow straight to shutdown and depends on these equalities.
static_assert(ZRT_SHUT_RD == SHUT_RD && ZRT_SHUT_WR == SHUT_WR && ZRT_SHUT_RDWR == SHUT_RDWR);

constexpr uint32_t kPollEntriesOnStack = 8;

// Errors and hang-ups make each kind of wait ready, since poll reports them unasked; the caller
// then meets the failure in its next operation.
constexpr struct {
    uint16_t wEvent;
    short nativeWanted;
    short nativeReady;
} kPollEvents[] = {
    {ZRT_POLL_READ, POLLIN, POLLIN | POLLERR | POLLHUP},
    {ZRT_POLL_WRITE, POLLOUT, POLLOUT | POLLERR | POLLHUP},
    {ZRT_POLL_EXCEPT, POLLPRI, POLLPRI | POLLERR | POLLHUP},
};

// Neither a signal nor a time-out too long for an int ends the wait early.
int PollFor(pollfd* pNative, uint32_t dwCount, uint32_t dwTimeOut)
{
    if (dwTimeOut == ZRT_INFINITE) {
        return RetryInterrupted([&] { return poll(pNative, dwCount, -1); });
    }
    const uint64_t u64Deadline = SystemTick64() + dwTimeOut;
    for (uint64_t u64Left = dwTimeOut;;) {
        // poll takes an int, so long waits run in slices: 3000000000 ms first waits 2147483647,
        // then about 852516353.
        const int iReady = poll(pNative, dwCount, static_cast<int>(std::min<uint64_t>(u64Left, INT_MAX)));
        // Ends on a real error, on a ready socket, or when the slice that ran out was the last
        // one. A signal or an earlier slice goes round again.
        if (iReady < 0 ? errno != EINTR : iReady > 0 || u64Left <= INT_MAX) {
            return iReady;
        }
        // Capping the clock at the deadline keeps the unsigned difference from wrapping; past it,
        // 0 is left and one last poll returns at once.
        u64Left = u64Deadline - std::min(SystemTick64(), u64Deadline);
    }
}

int32_t Poll(ZRT_POLL_T* pEntries, pollfd* pNative, uint32_t dwCount, uint32_t dwTimeOut)
{
    for (uint32_t i = 0; i < dwCount; ++i) {
        if (pEntries[i].socket < 0) {
            return FailWith(ZRT_ENOTSOCK);  // poll would pass over it and wait
        }
        // Cleared before the wait, so a time-out leaves no stale results.
        pEntries[i].wReady = 0;
        pNative[i] = {pEntries[i].socket, 0, 0};
        for (const auto& event : kPollEvents) {
            pNative[i].events |= pEntries[i].wWanted & event.wEvent ? event.nativeWanted : 0;
        }
    }
    if (const int iResult = PollFor(pNative, dwCount, dwTimeOut); iResult <= 0) {
        return iResult;
    }
    int32_t iReady = 0;
    for (uint32_t i = 0; i < dwCount; ++i) {
        // poll flags a descriptor that is not open this way, which fails the whole call.
        if (pNative[i].revents & POLLNVAL) {
            return FailWith(ZRT_ENOTSOCK);
        }
        for (const auto& event : kPollEvents) {
            // Only wanted events are reported: a hang-up on an entry wanting read and write sets
            // both, on one wanting read just that.
            pEntries[i].wReady |= pNative[i].revents & event.nativeReady ? pEntries[i].wWanted & event.wEvent : 0;
        }
        // Counts sockets, not events.
        iReady += pEntries[i].wReady != 0;
    }
    return iReady;
}

sigset_t SigPipeSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

}  // namespace

// Sockets need no start here.
bool Runtime::StartSockets()
{
    return true;
}

void Runtime::StopSockets() {}

ZRT_SOCKET Runtime::AcceptConnection(ZRT_SOCKET listener, ZRT_NATIVE_ADDR_T* pPeer)
{
    socklen_t length = sizeof *pPeer;
    // Sets close-on-exec in the same step, so another thread's fork and exec cannot inherit the
    // connection.
    return RetryInterrupted([&] { return accept4(listener, AsSockaddr(pPeer), &length, SOCK_CLOEXEC); });
}

int32_t Runtime::Receive(ZRT_SOCKET socket, void* pBuffer, int32_t iLength, ZRT_NATIVE_ADDR_T* pFrom)
{
    // Only recvmsg tells of a cut datagram and also works on a stream.
    iovec buffer{pBuffer, static_cast<size_t>(iLength)};
    msghdr message{};
    message.msg_name = pFrom;
    message.msg_namelen = pFrom ? sizeof *pFrom : 0;
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    const ssize_t count = RetryInterrupted([&] { return recvmsg(socket, &message, 0); });
    // A 1500-byte datagram read into 1000 bytes loses its rest, so this fails instead of passing
    // off the part as whole.
    if (count >= 0 && (message.msg_flags & MSG_TRUNC)) {
        return FailWith(ZRT_EMSGSIZE);
    }
    return static_cast<int32_t>(count);
}

int32_t Runtime::SendDatagram(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, const ZRT_NATIVE_ADDR_T& to,
                              int32_t iToLength)
{
    return static_cast<int32_t>(
        RetryInterrupted([&] { return sendto(socket, pBuffer, iLength, MSG_NOSIGNAL, AsSockaddr(&to), iToLength); }));
}

ZRT_SOCKET ZRT_CreateSocket(int32_t iFamily, int32_t iType, int32_t iProtocol)
{
    COwnedSocket created(socket(ToNativeFamily(iFamily), iType | SOCK_CLOEXEC, iProtocol));
    // Keeps IPv4 traffic off the IPv6 socket, so an IPv4 socket can be bound to the same port
    // beside it.
    if (created && iFamily == ZRT_AF_INET6 && SetOption(created.Get(), IPPROTO_IPV6, IPV6_V6ONLY, 1) != 0) {
        return ZRT_INVALID_SOCKET;
    }
    return created.Release();
}

int32_t ZRT_CloseSocket(ZRT_SOCKET socket, int32_t bShutdown)
{
    if (socket < 0) {
        return FailWith(ZRT_ENOTSOCK);
    }
    {
        const CSystemErrorKeeper keeper;
        // Must precede close, after which the descriptor number may belong to a new socket.
        CCompletionPort::Unbind(socket);
        shutdown(socket, bShutdown ? SHUT_RDWR : SHUT_RD);  // close alone wakes nobody
    }
    // Outside the keeper's block, so that an error from close itself reaches the caller.
    return close(socket);
}

int32_t ZRT_ShutDown(ZRT_SOCKET socket, int32_t iHow)
{
    if (shutdown(socket, iHow) == 0) {
        return 0;
    }
    if (errno != ENOTCONN) {
        return -1;
    }
    // An unconnected datagram socket complains but is shut down all the same.
    int iType = 0;
    return GetOption(socket, SOL_SOCKET, SO_TYPE, iType) == 0 && iType == SOCK_DGRAM ? 0 : FailWith(ZRT_ENOTCONN);
}

// Wakes a thread blocked in a receive while the descriptor stays open, so its number cannot be
// reused under that thread.
void ZRT_WakeSocket(ZRT_SOCKET socket)
{
    const CSystemErrorKeeper keeper;
    shutdown(socket, SHUT_RD);
}

int32_t ZRT_SendNoWait(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength)
{
    // A negative length would turn into a huge size_t in send.
    if (iLength < 0) {
        return FailWith(kErrorInvalidArgument);
    }
    // MSG_DONTWAIT applies to this call alone, whatever the socket's mode. The result may be less
    // than iLength, and the caller has to send the rest.
    return static_cast<int32_t>(
        RetryInterrupted([&] { return send(socket, pBuffer, iLength, MSG_DONTWAIT | MSG_NOSIGNAL); }));
}

int32_t ZRT_SendGatheredNoWait(ZRT_SOCKET socket, const ZRT_SEND_BUF_T* pBuffers, uint32_t dwCount)
{
    // Must come before the loop, which fills an array of fixed size.
    if (!IsGatherable(pBuffers, dwCount)) {
        return FailWith(kErrorInvalidArgument);
    }
    iovec native[ZRT_SEND_BUFS_MAX];
    for (uint32_t i = 0; i < dwCount; ++i) {
        // iov_base is not const, but sendmsg only reads through it.
        native[i] = {const_cast<void*>(pBuffers[i].pBuffer), pBuffers[i].dwLength};
    }
    msghdr message{};
    message.msg_iov = native;
    message.msg_iovlen = dwCount;
    return static_cast<int32_t>(
        RetryInterrupted([&] { return sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL); }));
}

int32_t ZRT_SetNonBlock(ZRT_SOCKET socket, uint32_t bOn)
{
    // FIONBIO reads an int through the pointer; any non-zero bOn becomes 1.
    int iOn = bOn != 0;
    return ioctl(socket, FIONBIO, &iOn);
}

void ZRT_SetCork(ZRT_SOCKET socket, uint32_t bOn)
{
    const CSystemErrorKeeper keeper;
    SetOption(socket, IPPROTO_TCP, TCP_CORK, int{bOn != 0});
}

int32_t ZRT_KeepAliveOn(ZRT_SOCKET socket, uint16_t wIdleSeconds, uint16_t wIntervalSeconds)
{
    // The times are set first, so probing never starts with the system's defaults. Linux refuses
    // zero seconds, and keep-alive is then not turned on.
    const bool bTimed = SetOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, int{wIdleSeconds}) == 0 &&
                        SetOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, int{wIntervalSeconds}) == 0;
    return bTimed ? SetOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1) : -1;
}

int32_t ZRT_SetUdpConnReset(ZRT_SOCKET /*socket*/, uint32_t /*bOn*/)
{
    return 0;
}

int32_t ZRT_Poll(ZRT_POLL_T* pEntries, uint32_t dwCount, uint32_t dwTimeOut)
{
    // Small polls avoid the heap; larger ones allocate without throwing and report failure as
    // ZRT_ENOBUFS.
    if (dwCount <= kPollEntriesOnStack) {
        pollfd native[kPollEntriesOnStack];
        return Poll(pEntries, native, dwCount, dwTimeOut);
    }
    const std::unique_ptr<pollfd[]> pNative(new (std::nothrow) pollfd[dwCount]);
    return pNative ? Poll(pEntries, pNative.get(), dwCount, dwTimeOut) : FailWith(ZRT_ENOBUFS);
}

CSigPipeGuard::CSigPipeGuard()
{
    const sigset_t pipe = SigPipeSet();
    sigset_t before;
    // True only if this guard did the blocking. A nested guard finds the signal blocked already
    // and leaves it so for the outer one.
    m_bBlockedHere = pthread_sigmask(SIG_BLOCK, &pipe, &before) == 0 && !sigismember(&before, SIGPIPE);
}

CSigPipeGuard::~CSigPipeGuard()
{
    if (!m_bBlockedHere) {
        return;
    }
    // sigtimedwait sets EAGAIN when no signal is pending, which would hide the error of the
    // guarded call.
    const CSystemErrorKeeper keeper;
    const sigset_t pipe = SigPipeSet();
    const timespec noWait{};
    // A signal that was raised meanwhile would be delivered on unblocking.
    RetryInterrupted([&] { return sigtimedwait(&pipe, nullptr, &noWait); });
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
}
