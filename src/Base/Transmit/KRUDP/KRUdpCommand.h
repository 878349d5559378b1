#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

#include "runtime/JoiningThread.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/Transmit/KRUDP/InitFilter.h"
#include "src/Base/Transmit/KRUDP/KRUdp.h"

namespace Ostrel {

// An RUDP endpoint: one UDP socket and the sessions on it. A server accepts a session for each client address; a client
// has the one that it connects.
//
// Threads: one receives, dispatches, checks keep-alive and calls back with plain datagrams and STOP; one calls back
// with the sessions' messages; up to 32 resend, each for a stripe of the table. A STOP comes after the session's last
// message. A server then destroys the session; a client repeats the STOP every second until it is closed.
//
// Lock order: m_dispatchLock, a session's slot and locks, then any one of m_threadLock, m_csLinkLock and m_csLock.
class CKRUdpCommand : public CKRUdpBase {
public:
    CKRUdpCommand();
    ~CKRUdpCommand() override;

    BOOL Start(void* pParam) override;
    BOOL Stop() override;
    int ShutDown(int iHow) override { return m_oKRSocket.ShutDown(iHow); }
    BOOL Bind(const KRUDP_SOCK_ADDR* pstSockAddr) override;
    BOOL ConnectRemote(const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut) override;
    BOOL Listen(void* pUserData, KRUDP_RECV_CB fnRecvCB) override;
    int SendFin() override;
    int SendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut) override;
    BOOL SetSockBuffSize(int iSndBuffSize, int iRcvBuffSize) override;

    // For an endpoint without a callback: a message of its first session, or while it has none a plain datagram. May
    // give 0 before the time-out.
    int RecvFrom(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut) override;

    ZRT_SOCKET GetSocket() override { return m_oKRSocket.GetSocket(); }

    // The handshake of the session that the other form has made.
    virtual BOOL ConnectRemote(DWORD nTimeOut);

    // See COM_KRUDP_SetRecvFun.
    void SetRecvFun(KRUDP_RECV_CB fnRecvCB, void* pUserData);

    void SetReuseAddr(BOOL bYesNo) { m_oKRSocket.SetReuseAddr(bYesNo); }
    BOOL GetSockBuffSize(int* piSndBuffSize, int* piRcvBuffSize);

    // Takes a session out of the table; returns whether it was there.
    bool DeleteHandle(int iKRUDPHandle);

private:
    static constexpr int kSendThreads = 32;
    static constexpr int kRecvDataQueueSize = 3000;

    bool IsClient() const { return m_enumMode == ENUM_KRUDP_MODE_CLIENT; }

    // Calls visit(CKRUdp&, iIndex) under the session's read lock, for every iStep-th entry of the table from iFirst on.
    template <typename Visit>
    void ForEachSession(Visit visit, int iFirst = 0, int iStep = 1);

    bool StartRecvThread();
    void StopRecvThread();
    bool StartDataTransThread();
    int CreateSendThread(int iIndex);
    void JoinThread(CJoiningThread& thread);

    void KRUDP_Recv_Data_Proc();
    void ProccessRUDPData(std::string_view packet, const CPeerAddress& source);
    void ManageSessionPacket(const KRUDP_RUDP_HEAD& head, std::string_view packet, const CPeerAddress& source);
    bool AcceptsData(const CKRUdp& session, const KRUDP_RUDP_HEAD& head, std::string_view packet,
                     const CPeerAddress& source);
    void FeedSession(CKRUdp& session, std::string_view packet, const CPeerAddress& source);
    int SendInvalid(const KRUDP_RUDP_HEAD& head, std::string_view packet, const CPeerAddress& source);

    void ManageInitPacket(const KRUDP_RUDP_HEAD& head, std::string_view packet, const CPeerAddress& source);
    bool SynFloodContrl(std::string_view packet);
    void SendInitAck(int iKRUDPHandle, DWORD dwRecognizeCode);
    int FindKRUdpId(const CPeerAddress& address);
    bool CheckSameRemote(int iKRUDPHandle, DWORD dwRecognizeCode);
    int CreateKRObj(const RUDP_PEER& peer);
    int NewSession(const RUDP_PEER& peer);
    int AddHandle(int iKRUDPHandle);
    void CloseKRObj(int iKRUDPHandle, BOOL bCloseThread);
    void DestroySession(int iKRUDPHandle);

    void CheckDoKeepLive();
    bool CheckSession(int iKRUDPHandle);
    void ReportStop(int iKRUDPHandle);

    int StoreRecvData(int iKRUDPHandle, int iDataNum);
    int GetRecvDataSessionId();
    void DataTransThread();
    void SendThread(int iStripe);

    int DirectSendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr);
    int SendToSession(int iKRUDPHandle, const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr,
                      DWORD nTimeOut);
    int RecvFromNoKR(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut);
    int RecvFromKR(int iKRUDPHandle, BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut);

    // Fixed by Start.
    int m_iAf = ZRT_AF_INET;
    int m_enumMode = ENUM_KRUDP_MODE_SERVER;
    int m_iCapacity = 0;
    CKRSocket m_oKRSocket;

    CRecvCallback m_callback;

    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bStopRecv{false};
    CRuntimeMutex m_threadLock;  // the thread objects
    CJoiningThread m_hThread;
    CJoiningThread m_hDataTransThread;
    std::array<CJoiningThread, kSendThreads> m_sendThreads;

    // Packets are dispatched, and sessions made, by the receive thread, but also inside RecvFrom and ConnectRemote.
    CRuntimeMutex m_dispatchLock;
    CInitFilter m_initFilter;  // m_dispatchLock

    CRuntimeMutex m_csLinkLock;  // writes to the three below; readers check each handle under its slot's lock
    std::array<std::atomic<int>, kKRUDPMaxHandles> m_aiKRUDPHandle;
    std::atomic<int> m_iTableEnd{0};  // no entry from here on was ever used
    std::atomic<DWORD> m_dwLinkCount{0};

    CRuntimeMutex m_csLock;  // the ring of sessions that have something to deliver
    std::array<int, kRecvDataQueueSize> m_aiRecvData{};
    int m_iRecvDataFirst = 0;
    int m_iRecvDataCount = 0;
    CCoreSignal m_signal;  // wakes the delivery thread

    std::array<char, kKRUDPMaxDatagram> m_recvBuffer{};
    std::array<BYTE, kKRUDPMaxDatagram> m_deliveryBuffer{};
};

}  // namespace Ostrel
