// Winsock has no way to wake a waiting thread short of closing the socket, and no send that never blocks. Both are made
// here from what SOCKET_STATE remembers.
#include "runtime/Socket.h"

#include <algorithm>
#include <memory>
#include <new>

#include "runtime/CompletionPort.h"
#include "runtime/Platform.h"
#include "runtime/SocketApi.h"
#include "runtime/win32/SocketState.h"

// These build on winsock2.h.
#include <mstcpip.h>
#include <mswsock.h>

using namespace Runtime;

namespace {

static_assert(ZRT_SHUT_RD == SD_RECEIVE && ZRT_SHUT_WR == SD_SEND && ZRT_SHUT_RDWR == SD_BOTH);

// How often a waiting thread looks whether its socket was woken or shut down.
constexpr uint32_t kWaitSlice = 50;

// An fd_set of any size: Winsock reads as many sockets as the count says.
class CSocketSet {
public:
    bool Reserve(uint32_t dwCount)
    {
        if (dwCount > FD_SETSIZE) {
            m_pLarge.reset(new (std::nothrow) fd_set[dwCount / FD_SETSIZE + 1]);
            return m_pLarge != nullptr;
        }
        return true;
    }

    // Returns the set for select: null when it is empty.
    fd_set* Fill(const ZRT_POLL_T* pEntries, uint32_t dwCount, uint16_t wEvent)
    {
        fd_set* pSet = Set();
        auto* pSockets = reinterpret_cast<SOCKET*>(reinterpret_cast<char*>(pSet) + offsetof(fd_set, fd_array));
        u_int count = 0;
        for (uint32_t i = 0; i < dwCount; ++i) {
            if (pEntries[i].wWanted & wEvent) {
                pSockets[count++] = pEntries[i].socket;
            }
        }
        pSet->fd_count = count;
        return count != 0 ? pSet : nullptr;
    }

    bool Has(ZRT_SOCKET socket) { return FD_ISSET(socket, Set()); }

private:
    fd_set* Set() { return m_pLarge ? m_pLarge.get() : &m_small; }

    fd_set m_small;
    std::unique_ptr<fd_set[]> m_pLarge;
};

// One select, whose results are added to wReady.
bool Select(ZRT_POLL_T* pEntries, uint32_t dwCount, uint32_t dwTimeOut)
{
    constexpr uint16_t kEvents[] = {ZRT_POLL_READ, ZRT_POLL_WRITE, ZRT_POLL_EXCEPT};
    CSocketSet sets[3];
    fd_set* pNative[3];
    for (int k = 0; k < 3; ++k) {
        if (!sets[k].Reserve(dwCount)) {
            SetLastError(ZRT_ENOBUFS);
            return false;
        }
        pNative[k] = sets[k].Fill(pEntries, dwCount, kEvents[k]);
    }
    if (!pNative[0] && !pNative[1] && !pNative[2]) {
        Sleep(dwTimeOut);  // select refuses to wait for nothing
        return true;
    }
    const ZRT_TIMEVAL_T limit = ZRT_MakeTimeval(dwTimeOut);
    timeval nativeLimit{limit.lSeconds, limit.lMicroseconds};
    const int iReady = select(0, pNative[0], pNative[1], pNative[2], &nativeLimit);
    for (uint32_t i = 0; iReady > 0 && i < dwCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            pEntries[i].wReady |= sets[k].Has(pEntries[i].socket) ? pEntries[i].wWanted & kEvents[k] : 0;
        }
    }
    return iReady >= 0;
}

int32_t CountReady(const ZRT_POLL_T* pEntries, uint32_t dwCount)
{
    return static_cast<int32_t>(
        std::count_if(pEntries, pEntries + dwCount, [](const ZRT_POLL_T& entry) { return entry.wReady != 0; }));
}

// Sets wReady to the waits that are over because the socket was woken or shut down.
void MarkEnded(ZRT_POLL_T* pEntries, uint32_t dwCount)
{
    for (uint32_t i = 0; i < dwCount; ++i) {
        const SOCKET_STATE state = StateOf(pEntries[i].socket);
        const int iEnded = (state.bReadEnded ? ZRT_POLL_READ : 0) | (state.bWriteEnded ? ZRT_POLL_WRITE : 0);
        pEntries[i].wReady = pEntries[i].wWanted & iEnded;
    }
}

bool HasData(ZRT_SOCKET socket)
{
    ZRT_POLL_T entry{socket, ZRT_POLL_READ};
    return Select(&entry, 1, 0) && entry.wReady != 0;
}

int32_t SetMode(ZRT_SOCKET socket, bool bNonBlocking)
{
    u_long mode = bNonBlocking;
    return ioctlsocket(socket, FIONBIO, &mode);
}

void EndWaits(ZRT_SOCKET socket, bool bRead, bool bWrite)
{
    auto state = g_socketStates.Lock(socket);
    if (socket != ZRT_INVALID_SOCKET && state.Ensure()) {
        state->bReadEnded |= bRead;
        state->bWriteEnded |= bWrite;
    }
}

// The number may have belonged to a socket that was closed behind our back.
ZRT_SOCKET Adopt(SOCKET native)
{
    const auto socket = static_cast<ZRT_SOCKET>(native);
    if (native != INVALID_SOCKET) {
        g_socketStates.Lock(socket).Erase();
    }
    return socket;
}

// Runs an accept or a receive. On a blocking socket the waiting is done beforehand, where waking can end it.
template <typename Call>
auto WhenReadable(ZRT_SOCKET socket, Call call) -> decltype(call())
{
    if (StateOf(socket).bNonBlocking) {
        return call();
    }
    while (ZRT_WaitReadable(socket, ZRT_INFINITE) > 0) {
        // It would block when ZRT_SendNoWait has the socket non-blocking for a moment and another reader came first.
        const auto result = call();
        if (result != -1 || GetLastError() != WSAEWOULDBLOCK) {
            return result;
        }
    }
    return -1;
}

// Runs a send with the socket non-blocking for the moment. The lock keeps two senders, or ZRT_SetNonBlock, from putting
// the mode back under each other.
template <typename Send>
int32_t WithoutBlocking(ZRT_SOCKET socket, Send fnSend)
{
    const auto state = g_socketStates.Lock(socket);
    const bool bBlocking = !state || !state->bNonBlocking;
    if (bBlocking && SetMode(socket, true) != 0) {
        return -1;
    }
    const int32_t iSent = fnSend();
    if (bBlocking) {
        const CSystemErrorKeeper keeper;
        SetMode(socket, false);
    }
    return iSent;
}

}  // namespace

bool Runtime::StartSockets()
{
    WSADATA data;
    const int iError = WSAStartup(MAKEWORD(2, 2), &data);
    SetLastError(iError);
    return iError == 0;
}

void Runtime::StopSockets()
{
    WSACleanup();
}

ZRT_SOCKET Runtime::AcceptConnection(ZRT_SOCKET listener, ZRT_NATIVE_ADDR_T* pPeer)
{
    const ZRT_SOCKET accepted = WhenReadable(listener, [&] {
        int iLength = sizeof *pPeer;
        return StateOf(listener).bReadEnded ? FailWith(kErrorInterrupted)
                                            : Adopt(accept(listener, AsSockaddr(pPeer), &iLength));
    });
    if (accepted != ZRT_INVALID_SOCKET) {
        SetMode(accepted, false);  // it has the listener's mode
    }
    return accepted;
}

int32_t Runtime::Receive(ZRT_SOCKET socket, void* pBuffer, int32_t iLength, ZRT_NATIVE_ADDR_T* pFrom)
{
    return WhenReadable(socket, [&] {
        if (StateOf(socket).bReadEnded && !HasData(socket)) {
            return 0;
        }
        int iFromLength = sizeof *pFrom;
        auto* pBytes = static_cast<char*>(pBuffer);
        const int iResult = pFrom ? recvfrom(socket, pBytes, iLength, 0, AsSockaddr(pFrom), &iFromLength)
                                  : recv(socket, pBytes, iLength, 0);
        return iResult < 0 && GetLastError() == WSAESHUTDOWN ? 0 : iResult;
    });
}

int32_t Runtime::SendDatagram(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, const ZRT_NATIVE_ADDR_T& to,
                              int32_t iToLength)
{
    return sendto(socket, static_cast<const char*>(pBuffer), iLength, 0, AsSockaddr(&to), iToLength);
}

ZRT_SOCKET ZRT_CreateSocket(int32_t iFamily, int32_t iType, int32_t iProtocol)
{
    return Adopt(WSASocketW(iFamily, iType, iProtocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

int32_t ZRT_CloseSocket(ZRT_SOCKET socket, int32_t bShutdown)
{
    {
        const CSystemErrorKeeper keeper;
        CCompletionPort::Unbind(socket);
        if (bShutdown) {
            shutdown(socket, SD_BOTH);
        }
    }
    return closesocket(socket);
}

int32_t ZRT_ShutDown(ZRT_SOCKET socket, int32_t iHow)
{
    const int32_t iResult = shutdown(socket, iHow);
    const CSystemErrorKeeper keeper;
    if (GetLastError() != WSAENOTSOCK || iResult == 0) {
        EndWaits(socket, iHow == SD_RECEIVE || iHow == SD_BOTH, iHow == SD_SEND || iHow == SD_BOTH);
    }
    return iResult;
}

void ZRT_WakeSocket(ZRT_SOCKET socket)
{
    const CSystemErrorKeeper keeper;
    EndWaits(socket, true, false);
}

int32_t ZRT_SendNoWait(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength)
{
    return WithoutBlocking(socket, [&] { return send(socket, static_cast<const char*>(pBuffer), iLength, 0); });
}

int32_t ZRT_SendGatheredNoWait(ZRT_SOCKET socket, const ZRT_SEND_BUF_T* pBuffers, uint32_t dwCount)
{
    if (!IsGatherable(pBuffers, dwCount)) {
        return FailWith(kErrorInvalidArgument);
    }
    WSABUF native[ZRT_SEND_BUFS_MAX];
    for (uint32_t i = 0; i < dwCount; ++i) {
        native[i] = {pBuffers[i].dwLength, static_cast<CHAR*>(const_cast<void*>(pBuffers[i].pBuffer))};
    }
    return WithoutBlocking(socket, [&] {
        DWORD dwSent = 0;
        return WSASend(socket, native, dwCount, &dwSent, 0, nullptr, nullptr) == 0 ? static_cast<int32_t>(dwSent) : -1;
    });
}

int32_t ZRT_SetNonBlock(ZRT_SOCKET socket, uint32_t bOn)
{
    auto state = g_socketStates.Lock(socket);
    if (SetMode(socket, bOn != 0) != 0) {
        return -1;
    }
    if (!state.Ensure()) {
        return FailWith(ZRT_ENOBUFS);
    }
    state->bNonBlocking = bOn != 0;
    return 0;
}

void ZRT_SetCork(ZRT_SOCKET /*socket*/, uint32_t /*bOn*/) {}

int32_t ZRT_KeepAliveOn(ZRT_SOCKET socket, uint16_t wIdleSeconds, uint16_t wIntervalSeconds)
{
    tcp_keepalive times{1, wIdleSeconds * 1000u, wIntervalSeconds * 1000u};
    DWORD dwReturned = 0;
    return WSAIoctl(socket, SIO_KEEPALIVE_VALS, &times, sizeof times, nullptr, 0, &dwReturned, nullptr, nullptr);
}

int32_t ZRT_SetUdpConnReset(ZRT_SOCKET socket, uint32_t bOn)
{
    BOOL bReport = bOn != 0;
    DWORD dwReturned = 0;
    return WSAIoctl(socket, SIO_UDP_CONNRESET, &bReport, sizeof bReport, nullptr, 0, &dwReturned, nullptr, nullptr);
}

// Not WSAPoll, which before Windows 10 never reports a failed connect.
int32_t ZRT_Poll(ZRT_POLL_T* pEntries, uint32_t dwCount, uint32_t dwTimeOut)
{
    if (std::any_of(pEntries, pEntries + dwCount, [](const ZRT_POLL_T& entry) { return entry.socket < 0; })) {
        return FailWith(ZRT_ENOTSOCK);
    }
    const uint64_t u64Deadline = dwTimeOut == ZRT_INFINITE ? UINT64_MAX : SystemTick64() + dwTimeOut;
    for (uint64_t u64Left = dwTimeOut;;) {
        MarkEnded(pEntries, dwCount);
        const uint64_t u64Slice = CountReady(pEntries, dwCount) != 0 ? 0 : std::min<uint64_t>(u64Left, kWaitSlice);
        if (!Select(pEntries, dwCount, static_cast<uint32_t>(u64Slice))) {
            return -1;
        }
        const int32_t iReady = CountReady(pEntries, dwCount);
        u64Left = u64Deadline - std::min(SystemTick64(), u64Deadline);
        if (iReady != 0 || u64Left == 0) {
            return iReady;
        }
    }
}

// Windows has no SIGPIPE.
CSigPipeGuard::CSigPipeGuard() = default;
CSigPipeGuard::~CSigPipeGuard() = default;
