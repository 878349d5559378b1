// Sockets. They behave alike on every platform: no SIGPIPE, no interrupted calls, not inherited by child processes,
// IPv6 sockets carry IPv6 only, and descriptors of any number can be waited for.
//
// One thread may send while another receives. To end a socket that another thread may be using: ZRT_WakeSocket (or
// ZRT_ShutDown, which wakes senders too), wait until that thread has left, then ZRT_CloseSocket. Closing at once also
// wakes it, but the system may give the number to a new socket before the thread has noticed.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/Address.h"
#include "runtime/Base.h"

// The system's handle. Windows declares it 64 bits wide but keeps its values within 32, which OpenSSL relies on too.
using ZRT_SOCKET = int32_t;
constexpr ZRT_SOCKET ZRT_INVALID_SOCKET = -1;

constexpr int32_t ZRT_SOCK_STREAM = 1;
constexpr int32_t ZRT_SOCK_DGRAM = 2;
constexpr int32_t ZRT_IPPROTO_TCP = 6;
constexpr int32_t ZRT_IPPROTO_UDP = 17;
constexpr int32_t ZRT_SOMAXCONN = 0x7FFFFFFF;

constexpr int32_t ZRT_SHUT_RD = 0;
constexpr int32_t ZRT_SHUT_WR = 1;
constexpr int32_t ZRT_SHUT_RDWR = 2;

ZRT_SOCKET ZRT_CreateSocket(int32_t iFamily, int32_t iType, int32_t iProtocol);

// With bShutdown both directions are shut down first. Pending asynchronous requests complete with
// ZRT_ERROR_OPERATION_ABORTED.
int32_t ZRT_CloseSocket(ZRT_SOCKET socket, int32_t bShutdown = 0);

// Ends present and future waits in the directions named. Succeeds on an unconnected datagram socket.
int32_t ZRT_ShutDown(ZRT_SOCKET socket, int32_t iHow);

// Prepares for closing without telling the peer: from now on the socket is always readable, a receive with nothing to
// read gives 0 (or would-block on a non-blocking datagram socket) and an accept fails. On Windows a thread that
// is waiting already notices within 50 ms.
void ZRT_WakeSocket(ZRT_SOCKET socket);

int32_t ZRT_Bind(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr);
int32_t ZRT_Listen(ZRT_SOCKET socket, int32_t iBacklog);

// The new socket is blocking. pPeer may be null.
ZRT_SOCKET ZRT_Accept(ZRT_SOCKET socket, ZRT_ADDR_T* pPeer, uint32_t dwTimeOut);

// The system error is ZRT_ETIMEDOUT after the time-out, else the connect's own. With a limit the socket is left
// blocking.
int32_t ZRT_ConnectWithTimeOut(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr, uint32_t dwTimeOut);

// Sends everything within the time-out, on a socket of either mode, and waits only when the system has no room.
// Returns the bytes sent, never -1. After a short count the system error is ZRT_ETIMEDOUT or the socket's failure.
int32_t ZRT_Sendn(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, uint32_t dwTimeOut);

// Sends what fits now, on a socket of either mode: the count, or -1 (ZRT_EWOULDBLOCK when nothing fits).
int32_t ZRT_SendNoWait(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength);

// One buffer of a gathered send.
struct ZRT_SEND_BUF_T {
    const void* pBuffer;
    uint32_t dwLength;
};

// The bytes of the buffers together, or -1 when one is missing or the total passes 2 GB. Inline, as each layer of a
// gathered send asks for it.
inline int64_t ZRT_SendBufsLength(const ZRT_SEND_BUF_T* pBuffers, uint32_t dwCount)
{
    if (!pBuffers && dwCount != 0) {
        return -1;
    }
    int64_t i64Total = 0;
    for (uint32_t i = 0; i < dwCount; ++i) {
        if (!pBuffers[i].pBuffer && pBuffers[i].dwLength != 0) {
            return -1;
        }
        i64Total += pBuffers[i].dwLength;
    }
    return i64Total <= INT32_MAX ? i64Total : -1;
}

// The most buffers that one gathered send takes.
constexpr uint32_t ZRT_SEND_BUFS_MAX = 256;

// ZRT_SendNoWait for buffers that follow one another in the stream, handed to the system in one call: the count, or -1
// (ZRT_EWOULDBLOCK when nothing fits). A short count may end inside any buffer; the bytes before it are sent and none
// after it. Refuses more than ZRT_SEND_BUFS_MAX buffers, or more than 2 GB in all.
int32_t ZRT_SendGatheredNoWait(ZRT_SOCKET socket, const ZRT_SEND_BUF_T* pBuffers, uint32_t dwCount);

int32_t ZRT_SendTo(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, const ZRT_ADDR_T* pTo);

// The count, 0 at an orderly close, or -1. A datagram longer than the buffer is dropped: -1 with ZRT_EMSGSIZE.
// pFrom may be null.
int32_t ZRT_Recv(ZRT_SOCKET socket, void* pBuffer, int32_t iLength);
int32_t ZRT_RecvFrom(ZRT_SOCKET socket, void* pBuffer, int32_t iLength, ZRT_ADDR_T* pFrom);

// Either pointer may be null, not both.
int32_t ZRT_GetAddrBySockFd(ZRT_SOCKET socket, ZRT_ADDR_T* pLocal, ZRT_ADDR_T* pPeer);

// pLocal names the interface of an IPv4 group; for an IPv6 group the system chooses.
int32_t ZRT_JoinMultiCastGroup(ZRT_SOCKET socket, const ZRT_ADDR_T* pLocal, const ZRT_ADDR_T* pGroup);
int32_t ZRT_LeaveMultiCastGroup(ZRT_SOCKET socket, const ZRT_ADDR_T* pLocal, const ZRT_ADDR_T* pGroup);

int32_t ZRT_SetNonBlock(ZRT_SOCKET socket, uint32_t bOn);
int32_t ZRT_SetReuseAddr(ZRT_SOCKET socket, uint32_t bOn);
int32_t ZRT_LingerOn(ZRT_SOCKET socket, uint16_t wSeconds);
void ZRT_SetNoDelay(ZRT_SOCKET socket, uint32_t bOn);

// While on, small sends are gathered into full segments; switching off sends the rest. Does nothing on Windows.
// Keeps the system error.
void ZRT_SetCork(ZRT_SOCKET socket, uint32_t bOn);

// Has the system probe a connection that has been silent for the idle time, at the interval. After about ten
// unanswered probes its receives fail.
int32_t ZRT_KeepAliveOn(ZRT_SOCKET socket, uint16_t wIdleSeconds, uint16_t wIntervalSeconds);

// Whether a departed peer makes a later receive on an unconnected datagram socket fail with ZRT_ECONNRESET. Only
// Windows does that, and by default.
int32_t ZRT_SetUdpConnReset(ZRT_SOCKET socket, uint32_t bOn);

// A size of 0, or a null pointer, leaves that buffer out. Sizes read back as they were set (without the doubling of
// Linux), unless the system capped them.
int32_t ZRT_SetBuffSize(ZRT_SOCKET socket, uint32_t dwSendSize, uint32_t dwRecvSize);
int32_t ZRT_GetBuffSize(ZRT_SOCKET socket, int32_t* pSendSize, int32_t* pRecvSize);

constexpr uint16_t ZRT_POLL_READ = 1;
constexpr uint16_t ZRT_POLL_WRITE = 2;
constexpr uint16_t ZRT_POLL_EXCEPT = 4;  // urgent data, or a failed connect (which Windows shows only here)

struct ZRT_POLL_T {
    ZRT_SOCKET socket;
    uint16_t wWanted;
    uint16_t wReady = 0;  // a socket that has failed or ended is ready for reading and writing: the next call says why
};

// Returns the number of ready entries, 0 after the time-out, or -1 (ZRT_ENOTSOCK when one is not an open socket).
int32_t ZRT_Poll(ZRT_POLL_T* pEntries, uint32_t dwCount, uint32_t dwTimeOut);

// ZRT_Poll for one socket: 1, 0 or -1.
int32_t ZRT_WaitReadable(ZRT_SOCKET socket, uint32_t dwTimeOut);
int32_t ZRT_WaitWritable(ZRT_SOCKET socket, uint32_t dwTimeOut);

// Laid out as the system's timeval, so it also serves OpenSSL's BIO controls.
struct ZRT_TIMEVAL_T {
    long lSeconds;
    long lMicroseconds;
};

ZRT_TIMEVAL_T ZRT_MakeTimeval(uint32_t dwMilliseconds);

using ZRT_FD_SET_T = std::vector<ZRT_SOCKET>;

// ZRT_Poll in the shape of select: each set keeps its ready sockets, and their total is returned. iNfds is ignored, a
// null time-out means no limit, and the time-out is not rewritten.
int32_t ZRT_Select(int32_t iNfds, ZRT_FD_SET_T* pRead, ZRT_FD_SET_T* pWrite, ZRT_FD_SET_T* pExcept,
                   const ZRT_TIMEVAL_T* pTimeOut);
int32_t ZRT_FdIsSet(ZRT_SOCKET socket, const ZRT_FD_SET_T* pSet);

// Keeps SIGPIPE from the calling thread while foreign code such as OpenSSL writes to a socket, without touching the
// host's signal handling. May be nested; keeps the system error.
class CSigPipeGuard {
public:
    CSigPipeGuard();
    CSigPipeGuard(const CSigPipeGuard&) = delete;
    CSigPipeGuard& operator=(const CSigPipeGuard&) = delete;
    ~CSigPipeGuard();

private:
    bool m_bBlockedHere = false;
};
