#pragma once

#include <atomic>
#include <string_view>

#include "runtime/JoiningThread.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/KRUDP/Guard.h"
#include "src/Base/Transmit/KRUDP/LinkPacket.h"
#include "src/Base/Transmit/KRUDP/RttEstimator.h"
#include "src/Base/Transmit/KRUDP/SendRing.h"
#include "src/Base/Utils/CoreSignal.h"
#include "src/Base/Utils/MemberBase.h"
#include "src/Base/Utils/RWLock.h"

namespace Ostrel {

// In bytes, since Start.
struct KRUDP_STREAM_STATUS {
    DWORD dwHeld;          // in the ring, records included
    DWORD dwAcknowledged;  // likewise
    DWORD dwSent;          // datagrams, resends included
    DWORD dwDropped;       // payloads that found the ring full
};

// The sending half of a link's reliable data, and the client's handshake. It keeps each packet until it is
// acknowledged; a thread of its own sends the backlog and resends, every 5 ms.
//
// The owner's threads send, and the link's receive thread parses. Start, ConnectRemote and Stop are for one thread at a
// time. Lock order: m_csACK, m_oSendBuf.
class CKRClientStream {
public:
    // The socket is the link's.
    explicit CKRClientStream(ZRT_SOCKET socket) : m_socketUDP(socket) {}
    CKRClientStream(const CKRClientStream&) = delete;
    CKRClientStream& operator=(const CKRClientStream&) = delete;
    ~CKRClientStream() { Stop(); }

    // Begins a new stream to that server, forgetting any earlier one. 0 or -1.
    int Start(const ZRT_ADDR_T& remote);
    void Stop();

    // Sends SYN until it is answered (0), the time is up or the link is being closed (-1).
    int ConnectRemote(DWORD iLocalLink, DWORD dwRecognizeCode, DWORD nTimeOut, const CMemberBase& link);

    // 0 or -1. The link has checked the SYN-ret's recognize code.
    int ParseSynRet(std::string_view packet);
    int ParseAck(std::string_view packet);

    WORD GetRemoteLink() const { return m_wRemoteLink; }

    // The link has ended: nothing more is sent or accepted.
    void StopResend() { m_bResendStopped = true; }

    // Positive when the payload was taken, which includes being dropped because the ring is full: the data is
    // real-time. 0 for a bad payload or before the connection, -1 once the stream has ended or its socket has failed.
    int SendVideoData(const BYTE* pbyData, DWORD dwDataLength);

    KRUDP_STREAM_STATUS GetStatus();

private:
    // What Start resets.
    struct SEND_STATE {
        DWORD dwNextSeq = 0;
        DWORD dwCumulativeAck = 0;    // every lower number has been delivered
        DWORD dwSendsInFlight = 0;    // transmissions of the packets in the ring
        DWORD dwResendsInFlight = 0;  // those of them that were not the first
        CRttEstimator rtt;
        KRUDP_STREAM_STATUS status{};
    };

    bool CreateLocks();
    bool Reset(const ZRT_ADDR_T& remote);
    void SendConnect(DWORD iLocalLink);

    // Under m_oSendBuf.
    int PutDataToRBufEnd(std::string_view payload);
    bool WindowAllows(DWORD dwSequence, int32_t iSpan) const;
    bool Transmit(SEND_RECORD& record, char* pPacket);
    bool SendData(SEND_RECORD& record, char* pPacket);
    bool IsDueAgain(const SEND_RECORD& record, DWORD dwNow) const;
    void UpdateRTT(DWORD dwSequence);
    void FastResend();

    void SendThread();
    void RemoveAfterRecvSeq();
    int CheckAndResendData();

    const ZRT_SOCKET m_socketUDP;
    CJoiningThread m_thread;
    std::atomic<bool> m_bStop{true};  // also set by a failure of the socket
    std::atomic<bool> m_bResendStopped{false};
    std::atomic<bool> m_bHadSendData{false};  // the SYN-ret has come
    std::atomic<WORD> m_wRemoteLink{0xFFFF};
    std::atomic<DWORD> m_dwRecognizeCode{0};
    CCoreSignal m_SemSignal;  // wakes ConnectRemote
    bool m_bSignalCreated = false;

    CRuntimeMutex m_csACK;  // the last acknowledgement
    DWORD m_wACKNum = 0;
    LINK_ACK_LIST m_ackList{};
    bool m_bNewAck = false;  // not yet seen by the purge

    CRWLock m_oSendBuf;  // the rest
    CSendRing m_ring;
    SEND_STATE m_state;
    ZRT_ADDR_T m_remoteAddr{};
};

}  // namespace Ostrel
