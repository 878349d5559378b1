#pragma once

#include <atomic>
#include <string_view>

#include "runtime/Socket.h"
#include "src/Base/Transmit/KRUDP/Guard.h"
#include "src/Base/Transmit/KRUDP/SortBuffer.h"

namespace Ostrel {

// The receiving half of a link's reliable data: delivers payloads in order, holds early ones and acknowledges. It is
// set up once and then fed by the father's receive thread alone; any thread may stop it.
class CKRUDPStream {
public:
    // dwMsgType is 0 until the callback has returned nonzero once, and 1 from then on.
    using DataCallback = int (*)(std::string_view data, DWORD dwMsgType, void* pUser);

    void SetSocket(ZRT_SOCKET socket) { m_stSock = socket; }
    void SetRemoteIP(const ZRT_ADDR_T* pRemoteAddr);
    void SetRemoteLink(WORD wRemoteLink) { m_wRemoteLink = wRemoteLink; }
    void SetRecognizeCode(DWORD dwRecognizeCode) { m_dwRecognizeCode = dwRecognizeCode; }
    void SetRecvCallback(DataCallback fnRecvCB, void* pUser);

    // Allocates the buffer for early packets, which makes the stream ready.
    void SetRemoteWindow(DWORD dwWindow) { m_bBuffersReady = m_sortBuffer.Allocate(dwWindow); }
    bool IsReady() const { return m_bBuffersReady && m_csRUDPBuf.IsValid(); }

    // Takes a whole data packet; ignores a malformed one.
    void PushDateToGetStreamCB(std::string_view packet);

    // Nothing is delivered or acknowledged from now on.
    void Stop() { m_bStopped = true; }

private:
    void CallbackVideoData(const LINK_DATA& data);
    void SendAck(DWORD dwWeight);
    LINK_ACK_LIST GenerateSeqTableByNode() const;

    ZRT_SOCKET m_stSock = ZRT_INVALID_SOCKET;  // the father's
    ZRT_ADDR_T m_remoteAddr{};
    WORD m_wRemoteLink = 0;
    DWORD m_dwRecognizeCode = 0;
    DataCallback m_fnRecvCB = nullptr;
    void* m_pUser = nullptr;
    bool m_bBuffersReady = false;
    std::atomic<bool> m_bStopped{false};

    CRuntimeMutex m_csRUDPBuf;  // guards the rest
    CSortBuffer m_sortBuffer;
    DWORD m_dwNeedSeq = 0;
    DWORD m_dwRecvMaxSeq = 0;
    DWORD m_dwCheckSeq = 0;
    DWORD m_dwAckWeight = 0;
    bool m_bFirstDataTaken = false;
    bool m_bMoreAcks = false;  // the last acknowledgement listed missing numbers
};

}  // namespace Ostrel
