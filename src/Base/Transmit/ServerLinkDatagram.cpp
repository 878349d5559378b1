#include "src/Base/Transmit/ServerLinkDatagram.h"

#include <string_view>
#include <vector>

#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

BOOL CServerLinkDatagram::Stop()
{
    StopRecvThread();
    return CServerLinkBase::Stop();
}

BOOL CServerLinkDatagram::EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult)
{
    return SetBuffSize(m_socket.Get(), dwSendMult, dwRecvMult);
}

bool CServerLinkDatagram::CreateDatagramSocket(int iFamily, int iProtocol)
{
    const ZRT_SOCKET socket = ZRT_CreateSocket(iFamily, ZRT_SOCK_DGRAM, iProtocol);
    if (socket == ZRT_INVALID_SOCKET) {
        return false;
    }
    ZRT_SetUdpConnReset(socket, FALSE);
    ZRT_SetNonBlock(socket, TRUE);
    m_socket.Attach(socket);
    return true;
}

bool CServerLinkDatagram::CreateRecvThread(ZRT_THREAD_ROUTINE fnRoutine)
{
    m_hRecvThread = ZRT_Thread_Create(fnRoutine, this, ZRT_SMALL_STACK);
    return m_hRecvThread != ZRT_INVALID_THREAD;
}

void CServerLinkDatagram::StopRecvThread()
{
    m_bStopRecv = true;
    m_socket.Interrupt();
    if (ZRT_Thread_IsSelf(m_hRecvThread)) {
        *m_pbAbandoned = true;
        ZRT_Thread_Detach(m_hRecvThread);
    } else if (m_hRecvThread != ZRT_INVALID_THREAD) {
        ZRT_Thread_Wait(m_hRecvThread);
    }
    m_hRecvThread = ZRT_INVALID_THREAD;
}

void CServerLinkDatagram::ReceiveUntilStopped(const DatagramHandler& handler)
{
    if (m_socket.Get() == ZRT_INVALID_SOCKET) {
        LogRecvEvent(RecvEvent::kNoSocket, 0);
        return Utils_Assert();
    }
    std::vector<BYTE> buffer(kMaxDatagram);
    bool bAbandoned = false;
    m_pbAbandoned = &bAbandoned;
    while (!m_bStopRecv) {
        ZRT_ADDR_T from = {};
        if (const int iLen = ReceiveOne(buffer.data(), from); iLen > 0) {
            handler(buffer.data(), iLen, from);
        }
        if (bAbandoned) {
            return;
        }
    }
    m_pbAbandoned = nullptr;
    LogRecvEvent(RecvEvent::kExit, 0);
}

int CServerLinkDatagram::ReceiveOne(BYTE* pBuffer, ZRT_ADDR_T& from)
{
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kReceive);
    const int iReady = use ? ZRT_WaitReadable(use.Get(), m_dwRecTimeOut) : -1;
    if (m_bStopRecv) {
        return 0;
    }
    if (iReady <= 0) {
        LogRecvEvent(iReady == 0 ? RecvEvent::kTimeout : RecvEvent::kSelectFailed, iReady);
        return 0;
    }
    const int iLen = ZRT_RecvFrom(use.Get(), pBuffer, kMaxDatagram, &from);
    if (iLen == 0) {
        LogRecvEvent(RecvEvent::kEmptyDatagram, iLen);
    } else if (iLen < 0 && ZRT_GetSystemLastError() != ZRT_EWOULDBLOCK) {
        LogRecvEvent(RecvEvent::kRecvFailed, iLen);
    }
    return iLen;
}

void CServerLinkDatagram::Deliver(DWORD dwDataKind, int iLinkHandle, BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from)
{
    SERVER_LINK_MSG msg = {};
    msg.dwDataKind = dwDataKind;
    msg.iLinkHandle = iLinkHandle;
    ZRT_GetAddrStringEx(&from, msg.szPeerIP, sizeof(msg.szPeerIP));
    msg.wPeerPort = ZRT_GetAddrPort(&from);
    msg.pData = pData;
    msg.dwDataLen = dwLen;
    PushDataToCallBack(&msg);
}

int CServerLinkDatagram::SendTo(const BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& to)
{
    // The socket never blocks and a send waits a few milliseconds at most, so closing has no sender to wake.
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kQuery);
    return SendDatagram(use.Get(), pData, static_cast<int>(dwLen), to);
}

int CServerLinkDatagram::SendToPeer(const SERVER_LINK_SEND& send)
{
    // An empty text would make the any-address, which Linux takes for this machine.
    const std::string_view peer = PeerText(send);
    const int iFamily = Contains(peer, ":") ? ZRT_AF_INET6 : ZRT_AF_INET;
    ZRT_ADDR_T to = {};
    if (peer.empty() || Utils_MakeAddr(iFamily, send.pPeerIP, send.wPeerPort, &to) != 0) {
        return -1;
    }
    return SendTo(send.pData, send.dwDataLen, to);
}

}  // namespace Ostrel
