/*
 * Builds the portable socket calls on the native ones, converting addresses, options and times on
 * the way. Waiting goes through ZRT_Poll: WaitFor asks about one socket, and ZRT_Select turns its
 * three sets into one list of entries. Connect and ZRT_Sendn pass the outcome of a wait to
 * WaitError, so that a time-out becomes an error code like any other. Nothing is stored here
 * between calls; what lasts is the mode and options of the socket itself.
 */
#include "runtime/Socket.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "runtime/Clock.h"
#include "runtime/Platform.h"
#include "runtime/SocketApi.h"

using namespace Runtime;

namespace {

int32_t WaitFor(ZRT_SOCKET socket, uint16_t wWanted, uint32_t dwTimeOut)
{
    ZRT_POLL_T entry{socket, wWanted};
    return ZRT_Poll(&entry, 1, dwTimeOut);
}

// Turns the result of a wait into 0 or the reason why there is nothing to go on with.
uint32_t WaitError(int32_t iReady)
{
    if (iReady < 0) {
        return ZRT_GetSystemLastError();
    }
    return iReady == 0 ? ZRT_ETIMEDOUT : 0;
}

// Returns the error instead of leaving it as the system error, because the caller still has to
// change the socket's mode before it reports.
uint32_t Connect(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr, uint32_t dwTimeOut)
{
    ZRT_NATIVE_ADDR_T native;
    const int32_t iLength = ZRT_AddrToNative(pAddr, &native);
    if (connect(socket, AsSockaddr(&native), iLength) == 0) {
        return 0;
    }
    const uint32_t dwError = ZRT_GetSystemLastError();
    // With a limit the socket is non-blocking, and ZRT_EWOULDBLOCK means that the attempt goes on.
    // Without one, a blocking connect that a signal interrupts also goes on in the background, so
    // it is waited for and not started again.
    const bool bUnderWay = dwError == (dwTimeOut == ZRT_INFINITE ? kErrorInterrupted : ZRT_EWOULDBLOCK);
    if (!bUnderWay) {
        return dwError;
    }
    // Winsock reports a failed connect as an exception only.
    const uint32_t dwWaitError = WaitError(WaitFor(socket, ZRT_POLL_WRITE | ZRT_POLL_EXCEPT, dwTimeOut));
    // Readiness only says that the attempt is over. Whether it succeeded is told by the error held
    // in the socket.
    return dwWaitError != 0 ? dwWaitError : TakeSocketError(socket);
}

// Serves getpeername and getsockname, which share a signature. A null pOut counts as success, so
// that a caller can chain two queries and ask for only one.
template <typename Query>
bool QueryAddress(Query fnQuery, ZRT_SOCKET socket, ZRT_ADDR_T* pOut)
{
    if (!pOut) {
        return true;
    }
    ZRT_NATIVE_ADDR_T native{};
    socklen_t length = sizeof native;
    return fnQuery(socket, AsSockaddr(&native), &length) == 0 && ZRT_AddrFromNative(&native, pOut) == 0;
}

int32_t ChangeMembership(ZRT_SOCKET socket, const ZRT_ADDR_T* pLocal, const ZRT_ADDR_T* pGroup, bool bJoin)
{
    if (!pLocal || !pGroup) {
        return -1;
    }
    if (pGroup->wFamily == ZRT_AF_INET) {
        ip_mreq request{};
        request.imr_multiaddr.s_addr = pGroup->dwIPv4;
        request.imr_interface.s_addr = pLocal->dwIPv4;
        return SetOption(socket, IPPROTO_IP, bJoin ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, request);
    }
    if (pGroup->wFamily == ZRT_AF_INET6) {
        ipv6_mreq request{};
        std::memcpy(&request.ipv6mr_multiaddr, pGroup->byIPv6, sizeof pGroup->byIPv6);
        // IPv6 names the interface by index, not by address; it is read from the group's record,
        // and pLocal is only checked for null.
        request.ipv6mr_interface = pGroup->dwIPv4;
        return SetOption(socket, IPPROTO_IPV6, bJoin ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, request);
    }
    return -1;
}

// A size of 0 leaves the system's setting alone and counts as success.
bool SetBufferSize(ZRT_SOCKET socket, int iOption, uint32_t dwSize)
{
    return dwSize == 0 || SetOption(socket, SOL_SOCKET, iOption, dwSize) == 0;
}

bool GetBufferSize(ZRT_SOCKET socket, int iOption, int32_t* pSize)
{
    if (!pSize) {
        return true;
    }
    // Read into a local, so that *pSize changes only on success. The division is there because
    // Linux, for one, reports twice the size that was set.
    int iReported = 0;
    if (GetOption(socket, SOL_SOCKET, iOption, iReported) != 0) {
        return false;
    }
    *pSize = iReported / kReportedBufferFactor;
    return true;
}

uint32_t ToMilliseconds(const ZRT_TIMEVAL_T* pTime)
{
    if (!pTime) {
        return ZRT_INFINITE;
    }
    // Microseconds round up, so that a short wait does not become none: 1500 give (1500 + 999) /
    // 1000 = 2 ms, while 0 stays 0. The sum is 64 bits wide because long has only 32 on Windows.
    const int64_t i64Total = int64_t{pTime->lSeconds} * 1000 + (int64_t{pTime->lMicroseconds} + 999) / 1000;
    // A negative time becomes 0, and a very long one stops just below ZRT_INFINITE, which would
    // mean no limit.
    return static_cast<uint32_t>(std::clamp<int64_t>(i64Total, 0, ZRT_INFINITE - 1));
}

}  // namespace

int32_t ZRT_Bind(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr)
{
    ZRT_NATIVE_ADDR_T native;
    const int32_t iLength = ZRT_AddrToNative(pAddr, &native);
    return iLength < 0 ? -1 : bind(socket, AsSockaddr(&native), iLength);
}

int32_t ZRT_Listen(ZRT_SOCKET socket, int32_t iBacklog)
{
    return listen(socket, iBacklog);
}

ZRT_SOCKET ZRT_Accept(ZRT_SOCKET socket, ZRT_ADDR_T* pPeer, uint32_t dwTimeOut)
{
    // AcceptConnection takes no time-out, so a limited call first waits for the listener to become
    // readable, the sign of a pending connection.
    if (dwTimeOut != ZRT_INFINITE && ZRT_WaitReadable(socket, dwTimeOut) <= 0) {
        return ZRT_INVALID_SOCKET;
    }
    ZRT_NATIVE_ADDR_T peer{};
    const ZRT_SOCKET accepted = AcceptConnection(socket, &peer);
    if (accepted != ZRT_INVALID_SOCKET) {
        ZRT_AddrFromNative(&peer, pPeer);
    }
    return accepted;
}

int32_t ZRT_ConnectWithTimeOut(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr, uint32_t dwTimeOut)
{
    const bool bLimited = dwTimeOut != ZRT_INFINITE;
    if (!pAddr || (bLimited && ZRT_SetNonBlock(socket, 1) != 0)) {
        return -1;
    }
    const uint32_t dwError = Connect(socket, pAddr, dwTimeOut);
    if (bLimited) {
        // A limited call leaves the socket blocking, whatever its mode was before and whether or
        // not the connect succeeded. The error is already in dwError, so this call cannot
        // overwrite it.
        ZRT_SetNonBlock(socket, 0);
    }
    return dwError == 0 ? 0 : FailWith(dwError);
}

// Gives the number of bytes taken, not 0 or -1. Anything below iLength means that it stopped
// early, and the bytes counted have already gone to the system.
int32_t ZRT_Sendn(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, uint32_t dwTimeOut)
{
    int32_t iSent = 0;
    std::optional<uint64_t> firstWait;
    while (iSent < iLength) {
        const int32_t iTaken = ZRT_SendNoWait(socket, static_cast<const uint8_t*>(pBuffer) + iSent, iLength - iSent);
        if (iTaken > 0) {
            iSent += iTaken;
            continue;
        }
        if (iTaken == 0 || ZRT_GetSystemLastError() != ZRT_EWOULDBLOCK) {
            break;
        }
        uint32_t dwRemaining = ZRT_INFINITE;
        if (dwTimeOut != ZRT_INFINITE) {
            const uint64_t u64Now = ZRT_GetTimeTick64();
            // The limit covers all waits together, counted from the first one. With 1000 ms and a
            // first wait at tick 5000, a wait at 5300 may last 700 ms; at 6200 the elapsed time is
            // capped at 1000, nothing remains, and the call times out.
            firstWait = firstWait.value_or(u64Now);
            dwRemaining = dwTimeOut - static_cast<uint32_t>(std::min<uint64_t>(u64Now - *firstWait, dwTimeOut));
        }
        const uint32_t dwError = dwRemaining == 0 ? ZRT_ETIMEDOUT : WaitError(ZRT_WaitWritable(socket, dwRemaining));
        if (dwError != 0) {
            ZRT_SetSystemLastError(dwError);
            break;
        }
    }
    return iSent;
}

int32_t ZRT_SendTo(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, const ZRT_ADDR_T* pTo)
{
    ZRT_NATIVE_ADDR_T to;
    const int32_t iToLength = ZRT_AddrToNative(pTo, &to);
    if (iToLength < 0 || iLength < 0) {
        return FailWith(kErrorInvalidArgument);
    }
    return SendDatagram(socket, pBuffer, iLength, to, iToLength);
}

int32_t ZRT_Recv(ZRT_SOCKET socket, void* pBuffer, int32_t iLength)
{
    return iLength < 0 ? FailWith(kErrorInvalidArgument) : Receive(socket, pBuffer, iLength, nullptr);
}

int32_t ZRT_RecvFrom(ZRT_SOCKET socket, void* pBuffer, int32_t iLength, ZRT_ADDR_T* pFrom)
{
    if (iLength < 0) {
        return FailWith(kErrorInvalidArgument);
    }
    // Zeroed, so that a receive which names no sender leaves no stray bytes that could pass for an
    // address.
    ZRT_NATIVE_ADDR_T from{};
    const int32_t iResult = Receive(socket, pBuffer, iLength, &from);
    // A stream, and most failures, name no sender: the caller's record then stays as it is.
    ZRT_ADDR_T sender;
    if (pFrom && ZRT_AddrFromNative(&from, &sender) == 0) {
        *pFrom = sender;
    }
    return iResult;
}

int32_t ZRT_GetAddrBySockFd(ZRT_SOCKET socket, ZRT_ADDR_T* pLocal, ZRT_ADDR_T* pPeer)
{
    if (!pLocal && !pPeer) {
        return -1;
    }
    // The peer comes first, so on an unconnected socket a call that asks for both fails before
    // *pLocal is written. Asking for the local address alone does not need a peer.
    return QueryAddress(getpeername, socket, pPeer) && QueryAddress(getsockname, socket, pLocal) ? 0 : -1;
}

int32_t ZRT_JoinMultiCastGroup(ZRT_SOCKET socket, const ZRT_ADDR_T* pLocal, const ZRT_ADDR_T* pGroup)
{
    return ChangeMembership(socket, pLocal, pGroup, true);
}

int32_t ZRT_LeaveMultiCastGroup(ZRT_SOCKET socket, const ZRT_ADDR_T* pLocal, const ZRT_ADDR_T* pGroup)
{
    return ChangeMembership(socket, pLocal, pGroup, false);
}

int32_t ZRT_SetReuseAddr(ZRT_SOCKET socket, uint32_t bOn)
{
    return SetOption(socket, SOL_SOCKET, SO_REUSEADDR, int{bOn != 0});
}

int32_t ZRT_LingerOn(ZRT_SOCKET socket, uint16_t wSeconds)
{
    // With 0 seconds, closing the socket drops unsent data and resets the connection instead of
    // ending it in order.
    return SetOption(socket, SOL_SOCKET, SO_LINGER, linger{1, wSeconds});
}

void ZRT_SetNoDelay(ZRT_SOCKET socket, uint32_t bOn)
{
    SetOption(socket, IPPROTO_TCP, TCP_NODELAY, int{bOn != 0});
}

int32_t ZRT_SetBuffSize(ZRT_SOCKET socket, uint32_t dwSendSize, uint32_t dwRecvSize)
{
    // Both sizes are tried even if the first fails, which a single && expression would not do.
    const bool bRecvSet = SetBufferSize(socket, SO_RCVBUF, dwRecvSize);
    const bool bSendSet = SetBufferSize(socket, SO_SNDBUF, dwSendSize);
    return bRecvSet && bSendSet ? 0 : -1;
}

int32_t ZRT_GetBuffSize(ZRT_SOCKET socket, int32_t* pSendSize, int32_t* pRecvSize)
{
    return GetBufferSize(socket, SO_RCVBUF, pRecvSize) && GetBufferSize(socket, SO_SNDBUF, pSendSize) ? 0 : -1;
}

int32_t ZRT_WaitReadable(ZRT_SOCKET socket, uint32_t dwTimeOut)
{
    return WaitFor(socket, ZRT_POLL_READ, dwTimeOut);
}

int32_t ZRT_WaitWritable(ZRT_SOCKET socket, uint32_t dwTimeOut)
{
    return WaitFor(socket, ZRT_POLL_WRITE, dwTimeOut);
}

ZRT_TIMEVAL_T ZRT_MakeTimeval(uint32_t dwMilliseconds)
{
    // 1500 ms become 1 s and 500000 microseconds. ZRT_INFINITE would become an ordinary finite
    // time here; for no limit, ZRT_Select takes a null pointer.
    return {static_cast<long>(dwMilliseconds / 1000), static_cast<long>(dwMilliseconds % 1000 * 1000)};
}

int32_t ZRT_Select(int32_t /*iNfds*/, ZRT_FD_SET_T* pRead, ZRT_FD_SET_T* pWrite, ZRT_FD_SET_T* pExcept,
                   const ZRT_TIMEVAL_T* pTimeOut)
try {
    const std::pair<ZRT_FD_SET_T*, uint16_t> sets[] = {
        {pRead, ZRT_POLL_READ}, {pWrite, ZRT_POLL_WRITE}, {pExcept, ZRT_POLL_EXCEPT}};
    std::vector<ZRT_POLL_T> entries;
    for (const auto& [pSet, wEvent] : sets) {
        for (size_t i = 0; pSet && i < pSet->size(); ++i) {
            // A socket that is in two sets gets two entries, one for each event.
            entries.push_back({(*pSet)[i], wEvent});
        }
    }
    const int32_t iReady = ZRT_Poll(entries.data(), static_cast<uint32_t>(entries.size()), ToMilliseconds(pTimeOut));
    if (iReady < 0) {
        return -1;
    }
    for (const auto& [pSet, wEvent] : sets) {
        if (!pSet) {
            continue;
        }
        // The entries hold copies of the sockets, so the caller's set can be emptied and refilled
        // in place. After a failed poll the sets are still as they were passed in.
        pSet->clear();
        for (const ZRT_POLL_T& entry : entries) {
            if (entry.wReady & wEvent) {
                pSet->push_back(entry.socket);
            }
        }
    }
    return iReady;
} catch (const std::bad_alloc&) {
    return FailWith(ZRT_ENOBUFS);
}

int32_t ZRT_FdIsSet(ZRT_SOCKET socket, const ZRT_FD_SET_T* pSet)
{
    // ZRT_Select leaves only ready sockets in a set, so being found means being ready. A null set
    // gives 0.
    return pSet && std::find(pSet->begin(), pSet->end(), socket) != pSet->end();
}
