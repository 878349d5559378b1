#include "src/Base/Transmit/ServerLinkUDP.h"

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CServerLinkUDP::~CServerLinkUDP()
{
    StopRecvThread();
}

BOOL CServerLinkUDP::CreateSocket()
{
    if (!CreateDatagramSocket(m_iAf, ZRT_IPPROTO_UDP)) {
        return Fail(kErrCreateSocket,
                    "[%d]CServerLinkUDP::CreateSocket, ZRT_CreateSocket Failed, Addr[%s:%d], syserror[%d]", GetIndex(),
                    m_szIP, m_wPort, ZRT_GetSystemLastError());
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkUDP::CreateSocket, SUCC, m_socket[%d], Addr[%s:%d]", GetIndex(),
              m_socket.Get(), m_szIP, m_wPort);
    return TRUE;
}

BOOL CServerLinkUDP::OpenLink()
{
    if (!CreateSocket()) {
        LogError("[%d]CServerLinkUDP::OpenLink, CreateSocket Failed", GetIndex());
        return FALSE;
    }
    ZRT_ADDR_T local = {};
    if (!GetLocalAddress(&local)) {
        LogError("[%d]CServerLinkUDP::OpenLink, GetLocalAddress Failed", GetIndex());
    } else if (ZRT_Bind(m_socket.Get(), &local) != 0) {
        Fail(kErrBind, "[%d]CServerLinkUDP::OpenLink, ZRT_Bind socket[%d] Failed, syserror[%d], Addr[%s:%d]",
             GetIndex(), m_socket.Get(), ZRT_GetSystemLastError(), m_szIP, m_wPort);
    } else {
        return TRUE;
    }
    CloseLink();
    return FALSE;
}

BOOL CServerLinkUDP::EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult)
{
    LogTagged(kLogTagLink, "[%d]CServerLinkUDP::EnlargeBufferSize, SUCC, m_socket[%d], Addr[%s:%d]", GetIndex(),
              m_socket.Get(), m_szIP, m_wPort);
    return CServerLinkDatagram::EnlargeBufferSize(dwSendMult, dwRecvMult);
}

BOOL CServerLinkUDP::StartSever()
{
    if (m_hRecvThread != ZRT_INVALID_THREAD) {
        LogError("[%d]CServerLinkUDP::StartSever, Already Start, m_hndRecvThread[%d]", GetIndex(),
                 LogPtr(m_hRecvThread));
        return FALSE;
    }
    if (!CreateRecvThread(StartRecvThread)) {
        return Fail(kErrResource,
                    "[%d]CServerLinkUDP::StartSever, ZRT_Thread_Create Failed, m_socket[%d], Addr[%s:%d], syserror[%d]",
                    GetIndex(), m_socket.Get(), m_szIP, m_wPort, ZRT_GetSystemLastError());
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkUDP::StartSever, SUCC, m_socket[%d], Addr[%s:%d], m_hndRecvThread[%d]",
              GetIndex(), m_socket.Get(), m_szIP, m_wPort, LogPtr(m_hRecvThread));
    return TRUE;
}

BOOL CServerLinkUDP::Stop()
{
    LogTagged(kLogTagLink, "[%d]CServerLinkUDP::Stop, m_socket[%d], Addr[%s:%d]", GetIndex(), m_socket.Get(), m_szIP,
              m_wPort);
    return CServerLinkDatagram::Stop();
}

int CServerLinkUDP::SendData(const SERVER_LINK_SEND* pSend)
{
    if (!m_socket.IsOpen()) {
        LogDebug("[%d]CServerLinkUDP::SendData, Invalid, m_socket[%d], Addr[%s:%d]", GetIndex(), m_socket.Get(), m_szIP,
                 m_wPort);
        return -1;
    }
    const int iSent = SendToPeer(*pSend);
    if (iSent < 0) {
        Fail(kErrSend, "[%d]CServerLinkUDP::SendData, ZRT_SendTo Failed, syserror[%d], m_socket[%d], Addr[%s:%d]",
             GetIndex(), ZRT_GetSystemLastError(), m_socket.Get(), PeerText(*pSend), pSend->wPeerPort);
    }
    return iSent;
}

uint32_t CServerLinkUDP::StartRecvThread(void* pLink)
{
    if (pLink) {
        static_cast<CServerLinkUDP*>(static_cast<CServerLinkDatagram*>(pLink))->RecData();
    } else {
        LogError("CServerLinkUDP::StartRecvThread, NULL == pLink");
        Utils_Assert();
    }
    return 0;
}

void CServerLinkUDP::RecData()
{
    ReceiveUntilStopped([this](BYTE* pData, DWORD dwLen, const ZRT_ADDR_T& from) {
        Deliver(ENUM_DATA_KIND_DATAGRAM, 0, pData, dwLen, from);
    });
}

void CServerLinkUDP::LogRecvEvent(RecvEvent event, int iResult)
{
    const DWORD dwError = ZRT_GetSystemLastError();
    const ZRT_SOCKET socket = m_socket.Get();
    switch (event) {
    case RecvEvent::kNoSocket:
        return LogError("[%d]CServerLinkUDP::RecData, Invalid m_socket[%d], Addr[%s:%d]", GetIndex(), socket, m_szIP,
                        m_wPort);
    case RecvEvent::kTimeout:
        return LogTagged(
            kLogTagLink,
            "[%d]CServerLinkUDP::RecData, ZRT_Select Timeout, m_dwRecTimeOut[%d], m_socket[%d], Addr[%s:%d], syserror[%d]",
            GetIndex(), m_dwRecTimeOut, socket, m_szIP, m_wPort, dwError);
    case RecvEvent::kSelectFailed:
        return LogError(
            "[%d]CServerLinkUDP::RecData, ZRT_Select Failed, iSelectLen[%d], m_dwRecTimeOut[%d], m_socket[%d], Addr[%s:%d], syserror[%d]",
            GetIndex(), iResult, m_dwRecTimeOut, socket, m_szIP, m_wPort, dwError);
    case RecvEvent::kRecvFailed:
        return LogError("[%d]CServerLinkUDP::RecData, ZRT_RecvFrom Failed, m_socket[%d], Addr[%s:%d], syserror[%d]",
                        GetIndex(), socket, m_szIP, m_wPort, dwError);
    case RecvEvent::kEmptyDatagram:
        return LogError("[%d]CServerLinkUDP::RecData, ZRT_RecvFrom return 0, m_socket[%d], Addr[%s:%d], syserror[%d]",
                        GetIndex(), socket, m_szIP, m_wPort, dwError);
    case RecvEvent::kExit:
        return LogDebug("[%d]CServerLinkUDP::RecData, Exit, m_socket[%d], Addr[%s:%d]", GetIndex(), socket, m_szIP,
                        m_wPort);
    }
}

}  // namespace Ostrel
