#pragma once

#include <atomic>
#include <string_view>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/KRUDP/PeerAddress.h"

namespace Ostrel {

// The UDP socket of an RUDP endpoint, and a session's view of it. Every failure is logged. One thread may receive while
// any number send; creating, borrowing and closing must not run beside them.
class CKRSocket {
public:
    CKRSocket() = default;
    CKRSocket(const CKRSocket&) = delete;
    CKRSocket& operator=(const CKRSocket&) = delete;
    ~CKRSocket() { CloseSocket(); }

    // These give 0 or -1.
    int CreateSocket(int iAf);
    int CloseSocket();
    int ShutDown(int iHow);
    int Bind(const ZRT_ADDR_T& addr);
    int GetBuffSize(int* piSndBuffSize, int* piRcvBuffSize);
    int SetNoBlock(BOOL bOn);
    int SetReuseAddr(BOOL bYesNo);

    // Two zeros change nothing; a single one stands for 32768.
    BOOL SetBuffSize(int iSndBuffSize, int iRcvBuffSize);

    // Sends through the owner's socket from now on, and never closes it.
    void Borrow(const CKRSocket& owner);

    void SetRemoteSock(const CPeerAddress& remote);
    const CPeerAddress& GetRemoteSock() const { return m_remote; }
    ZRT_SOCKET GetSocket() const { return m_Socket; }
    WORD GetLocalPort() const { return m_wPort; }

    // 1 readable, 0 after the time-out, or -1.
    int SocketPoll(DWORD dwTimeOut);

    // The length of one datagram, or -1; 0 when none came, or one that does not fit and is dropped.
    int RecvData(void* pBuf, int iBufCount, ZRT_ADDR_T* pFrom, DWORD dwTimeOut);

    // The bytes sent, or -1; see SendDatagram. A short send sets last error 8.
    int SendDataTo(const void* pbyData, int iDataLength, const CPeerAddress& to);

    // Whether the datagram went to the remote address.
    bool SendData(std::string_view datagram);

private:
    ZRT_SOCKET m_Socket = ZRT_INVALID_SOCKET;
    bool m_bBorrowed = false;
    std::atomic<WORD> m_wPort{0};  // as given to Bind
    CPeerAddress m_remote;
};

}  // namespace Ostrel
