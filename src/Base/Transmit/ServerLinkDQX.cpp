/*
 * Receives datagrams on an IPv4 socket with one thread and hands each to the link's callback.
 * Start notes the link's handle and leaves the rest to the base class, which calls OpenLink to
 * create and bind the socket and StartSever to start the thread. The thread enters at
 * StartRecvThread and stays in the virtual RecvData until the link stops, so a derived link can
 * treat datagrams its own way. SendData runs on the caller's thread over the same socket.
 */
#include "src/Base/Transmit/ServerLinkDQX.h"

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CServerLinkDQX::~CServerLinkDQX()
{
    // The thread calls RecvData and LogRecvEvent, which are virtual, and reads m_iOwnHandle. It
    // has to end while this part of the object still exists.
    StopRecvThread();
}

BOOL CServerLinkDQX::Start(void* pParam)
{
    // Set before the base starts the thread, which passes this handle on with each datagram.
    m_iOwnHandle = GetIndex();
    return CServerLinkDatagram::Start(pParam);
}

BOOL CServerLinkDQX::CreateSocket()
{
    return CreateDatagramSocket(ZRT_AF_INET, 0) ||
           Fail(kErrCreateSocket, "[%d]CServerLinkDQX::CreateSocket, Addr[%s:%d], syserror[%d]", GetIndex(), m_szIP,
                m_wPort, ZRT_GetSystemLastError());
}

BOOL CServerLinkDQX::OpenLink()
{
    ZRT_ADDR_T local = {};
    // Each failing step logs and falls through to the one CloseLink below. That also covers a
    // failed CreateSocket, where there may be no socket to close.
    if (!CreateSocket()) {
        LogError("[%d]CServerLinkDQX::OpenLink, CreateSocket Failed", GetIndex());
    } else if (!GetLocalAddress(&local)) {
        LogError("[%d]CServerLinkDQX::OpenLink, GetLocalAddress Failed", GetIndex());
    } else if (ZRT_Bind(m_socket.Get(), &local) != 0) {
        Fail(kErrBind, "[%d]CServerLinkDQX::OpenLink, ZRT_Bind Failed, syserror[%d]", GetIndex(),
             ZRT_GetSystemLastError());
    } else {
        LogDebug("[%d]CServerLinkDQX::OpenLink, SUCC, m_socket[%d]", GetIndex(), m_socket.Get());
        return TRUE;
    }
    CloseLink();
    return FALSE;
}

BOOL CServerLinkDQX::StartSever()
{
    // A second thread would overwrite the handle of the first, which could then no longer be
    // joined.
    if (m_hRecvThread != ZRT_INVALID_THREAD) {
        LogError("[%d]CServerLinkDQX::StartSever, m_hRecvThread[%d] != ZRT_INVALID_THREAD", GetIndex(),
                 LogPtr(m_hRecvThread));
        return FALSE;
    }
    return CreateRecvThread(StartRecvThread) ||
           Fail(kErrResource, "[%d]CServerLinkDQX::StartSever, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                ZRT_GetSystemLastError());
}

BOOL CServerLinkDQX::Stop()
{
    LogDebug("[%d]CServerLinkDQX::Stop, m_socket[%d]", GetIndex(), m_socket.Get());
    return CServerLinkDatagram::Stop();
}

int CServerLinkDQX::SendData(const SERVER_LINK_SEND* pSend)
{
    if (!m_socket.IsOpen()) {
        LogDebug("[%d]CServerLinkDQX::SendData, Invalid m_socket[%d]", GetIndex(), m_socket.Get());
        return -1;
    }
    const int iRet = SendToPeer(*pSend);
    if (iRet < 0) {
        Fail(
            kErrSend,
            "[%d]CServerLinkDQX::SendData, ZRT_SendTo Failed, iRet[%d], syserror[%d], m_socket[%d], Addr[%s:%d], dwSendLen[%d]",
            GetIndex(), iRet, ZRT_GetSystemLastError(), m_socket.Get(), PeerText(*pSend), pSend->wPeerPort,
            pSend->dwDataLen);
    }
    return iRet;
}

uint32_t CServerLinkDQX::StartRecvThread(void* pLink)
{
    if (pLink) {
        // A void pointer has to be cast back to the type it was made from, here the
        // CServerLinkDatagram base, before the cast down to this class. RecvData is virtual, so a
        // derived link runs its own version.
        static_cast<CServerLinkDQX*>(static_cast<CServerLinkDatagram*>(pLink))->RecvData();
    } else {
        LogError("CServerLinkDQX::StartRecvThread, NULL == pLink");
        Utils_Assert();
    }
    return 0;
}

void CServerLinkDQX::RecvData()
{
    ReceiveUntilStopped([this](BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from) {
        Deliver(ENUM_DATA_KIND_DQX, m_iOwnHandle, pData, dwLen, from);
    });
}

void CServerLinkDQX::LogRecvEvent(RecvEvent event, int iResult)
{
    // Read before anything is logged, as other calls may change the system error.
    const DWORD dwError = ZRT_GetSystemLastError();
    switch (event) {
    case RecvEvent::kNoSocket:
        return LogError("[%d]CServerLinkDQX::RecvData, Invalid m_socket[%d]", GetIndex(), m_socket.Get());
    // A quiet socket is normal, so a time-out leaves no log line.
    case RecvEvent::kTimeout:
        return;
    case RecvEvent::kSelectFailed:
        return LogError("[%d]CServerLinkDQX::RecvData, ZRT_Select Failed, m_socket[%d], syserror[%d], iSelectLen[%d]",
                        GetIndex(), m_socket.Get(), dwError, iResult);
    case RecvEvent::kRecvFailed:
        return LogError("[%d]CServerLinkDQX::RecvData, ZRT_RecvFrom Failed, m_socket[%d], syserror[%d], iRecvlen[%d]",
                        GetIndex(), m_socket.Get(), dwError, iResult);
    case RecvEvent::kEmptyDatagram:
        return LogError("[%d]CServerLinkDQX::RecvData, ZRT_RecvFrom Failed, m_socket[%d], syserror[%d]", GetIndex(),
                        m_socket.Get(), dwError);
    case RecvEvent::kExit:
        return LogDebug("[%d]CServerLinkDQX::RecvData, Exit", GetIndex());
    }
}

}  // namespace Ostrel
