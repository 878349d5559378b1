#pragma once

#include <atomic>
#include <functional>

#include "quarn/types.h"
#include "runtime/Thread.h"
#include "src/Base/Transmit/ServerLinkBase.h"

namespace Ostrel {

// What the server links over one UDP socket share: the receive thread with its loop, delivery and sending. A derived
// destructor calls StopRecvThread, since the thread uses the derived object.
class CServerLinkDatagram : public CServerLinkBase {
public:
    // Longer datagrams are dropped.
    static constexpr int kMaxDatagram = 32768;

    BOOL Stop() override;
    BOOL EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult) override;

protected:
    enum class RecvEvent { kNoSocket, kTimeout, kSelectFailed, kRecvFailed, kEmptyDatagram, kExit };
    using DatagramHandler = std::function<void(BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from)>;

    // Each kind has its own words for these. iResult is what the select or the receive gave.
    virtual void LogRecvEvent(RecvEvent event, int iResult) = 0;

    // Leaves the system error after a failure.
    bool CreateDatagramSocket(int iFamily, int iProtocol);
    bool CreateRecvThread(ZRT_THREAD_ROUTINE fnRoutine);
    void StopRecvThread();

    // The receive thread's loop. The handler may destroy the link, so the caller must not touch it afterwards.
    void ReceiveUntilStopped(const DatagramHandler& handler);

    void Deliver(DWORD dwDataKind, int iLinkHandle, BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from);

    // The bytes sent, or -1 with the system error.
    int SendTo(const BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& to);
    int SendToPeer(const SERVER_LINK_SEND& send);

    static const char* PeerText(const SERVER_LINK_SEND& send) { return send.pPeerIP ? send.pPeerIP : ""; }

    ZRT_HANDLE m_hRecvThread = ZRT_INVALID_THREAD;

private:
    int ReceiveOne(BYTE* pBuffer, ZRT_ADDR_T& from);

    std::atomic<bool> m_bStopRecv{false};
    bool* m_pbAbandoned = nullptr;  // in the receive thread's frame, and used by that thread alone
};

}  // namespace Ostrel
