#pragma once

#include <atomic>
#include <mutex>
#include <string_view>

#include "src/Base/Transmit/KRUDP/Guard.h"
#include "src/Base/Transmit/KRUDP/KRSocket.h"
#include "src/Base/Transmit/KRUDP/KRUdpBase.h"
#include "src/Base/Transmit/KRUDP/RecvCallback.h"
#include "src/Base/Transmit/KRUDP/RecvQueue.h"
#include "src/Base/Transmit/KRUDP/RttEstimator.h"
#include "src/Base/Transmit/KRUDP/SilenceClock.h"
#include "src/Base/Transmit/KRUDP/SndQueue.h"
#include "src/Base/Utils/CoreSignal.h"

namespace Ostrel {

// The peer of a new session: what its INIT said, or for a client the server's address and the code it is about to use.
struct RUDP_PEER {
    CPeerAddress address;
    WORD wSessionId;
    BYTE byVersion;
    DWORD dwRecognizeCode;
};

// One end of an RUDP connection. It has no thread or socket of its own: its endpoint (CKRUdpCommand) creates it and
// drives it from the receive, send and delivery threads, while the owner's threads send through it.
//
// Lock order: m_deliveryLock, m_csLock, a queue's lock.
class CKRUdp : public CKRUdpBase {
public:
    ~CKRUdp() override;

    BOOL Start(void* pParam) override;
    BOOL Stop() override;
    int ShutDown(int iHow) override;

    // Does not wait for queued data. A client repeats the FIN for up to 80 ms.
    int SendFin() override;

    // Fails once either side has closed or the session is broken.
    int SendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut) override;

    int GetFatherLink() override { return m_iFatherLink; }
    ZRT_SOCKET GetSocket() override { return m_oKRSocket.GetSocket(); }

    // Once, under the slot's write lock.
    void Attach(int iFatherLink, const CKRSocket& socket, bool bClient, const RUDP_PEER& peer);

    const CPeerAddress& Peer() const { return m_oKRSocket.GetRemoteSock(); }
    DWORD RecognizeCode() const { return m_dwRecognizeCode; }
    BYTE Version() const { return m_byRemoteVersion; }

    // This side has sent FIN, or the session is broken: it takes, resends and delivers nothing more.
    bool IsFin() const { return m_bFin; }
    bool IsBroken() const { return m_bBroken; }
    bool IsOpen() const { return !m_bFin && !m_bFinReceived; }

    // Ends the session without a word to the peer, and lets calls that wait on it return.
    void Break();

    // The client's handshake, and the server's.
    void BeginConnect(DWORD dwRecognizeCode);
    void SendInitData();
    bool HaveRecvInitAck() const { return m_bInitAckReceived; }
    void SendInitAckData();

    // Takes one packet, on one thread at a time; 0 or -1. *pDataNum is the number of units that it made readable.
    int ManageRecvData(std::string_view packet, DWORD* pDataNum);

    // Resends the oldest unit if it is overdue, and sends what the window allows.
    void SendProc();

    // About once a second: sends heartbeats, and breaks the session when the peer has been silent too long.
    void CheckDoKeepLive();

    // Hands every whole message to the callback, through the buffer.
    bool HasRecvData() { return !m_bFin && m_oRecvQueue.HasPacket(); }
    void DeliverRecvData(BYTE* pBuf, int iBufCount, CRecvCallback& callback);

    // After Break: returns when the last delivery has.
    void WaitForDelivery();

    // One message's length, or 0. The wait ends when the endpoint is being destroyed.
    int RecvFromWithTimeOut(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut, const CKRUdpBase& endpoint);

    // The signal that wakes a connecting or reading thread. 0 when it was posted in time, else -1.
    int CondTimeWait(DWORD nTimeOut) { return m_signal.Wait(nTimeOut) ? 0 : -1; }
    void SignalCond() { m_signal.Post(); }

private:
    static constexpr DWORD kMaxSmoothedRtt = 400;

    int Handle() const { return GetIndex(); }
    RudpControlPacket Control(BYTE byPacketType) const;

    int ProcessData(const KRUDP_RUDP_HEAD& head, std::string_view packet, DWORD* pDataNum);
    int DoData(const KRUDP_RUDP_HEAD& head, std::string_view packet, DWORD* pDataNum);
    int StoreUnit(const KRUDP_RUDP_HEAD& head, std::string_view payload, DWORD* pDataNum);
    void SendAck();
    void DoAck(const KRUDP_RUDP_HEAD& head, std::string_view packet);
    void AdvanceWindowBase(DWORD dwCumulative);
    int UpdateRTT(DWORD dwSequence);
    void ParseInitAckData(const KRUDP_RUDP_HEAD& head, std::string_view packet);
    void DoFin(std::string_view packet);
    void SendFinRet();
    void DoFinRet(std::string_view packet);
    void ParseInvalidData(const KRUDP_RUDP_HEAD& head);

    int QueueMessage(const BYTE* pBuf, int iBufLen, DWORD nTimeOut);
    int SendData(const BYTE* pBuf, int iBufLen);
    void SendDataToSocket();
    void ResendData();

    void ClientDoKeepAlive(DWORD dwNow);
    void ServerDoKeepAlive(DWORD dwNow);
    void SendHeart();
    void SendHeartRet();

    // Fixed by Attach.
    int m_iFatherLink = SDK_INVALID_ID;
    bool m_bClient = false;
    CKRSocket m_oKRSocket;

    std::atomic<BYTE> m_byRemoteVersion{0};
    std::atomic<WORD> m_wRemoteSessionId{kRudpNoSession};
    std::atomic<DWORD> m_dwRecognizeCode{0};
    std::atomic<bool> m_bInitAckReceived{false};
    std::atomic<bool> m_bFin{false};
    std::atomic<bool> m_bFinReceived{false};
    std::atomic<bool> m_bFinRetReceived{false};
    std::atomic<bool> m_bBroken{false};
    CSilenceClock m_silence;
    CCoreSignal m_signal;

    CRuntimeMutex m_csLock;  // m_rtt, and the blocks that the send queue hands out
    CSndQueue m_oSndQueue;
    CRttEstimator m_rtt{kMaxSmoothedRtt};
    std::atomic<DWORD> m_dwWindowBase{0};  // the number that the peer expects next

    // The receiving thread's own.
    DWORD m_dwNeedSeq = 0;
    DWORD m_dwRecvMaxSeq = 0;
    CRecvQueue m_oRecvQueue;

    std::mutex m_deliveryLock;  // held across the callback
    bool m_bDelivered = false;  // m_deliveryLock
};

}  // namespace Ostrel
