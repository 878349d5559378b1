#include "src/Base/Transmit/LinkMcast.h"

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

BOOL CLinkMcast::OpenLink()
{
    m_localAddr = GetLocalSockAddr(m_wMcastPort);
    if (!CreateSocket()) {
        LogError("[0x%X]CLinkMcast::OpenLink, CreateSocket Failed", LogPtr(this));
    } else if (JoinGroup()) {
        return TRUE;
    }
    Stop();
    return FALSE;
}

BOOL CLinkMcast::JoinGroup()
{
    const ZRT_SOCKET socket = m_socket.Get();
    ZRT_ADDR_T any = {};
    Utils_MakeAddr(m_iAf, nullptr, m_wMcastPort, &any);
    Utils_MakeAddr(m_iAf, m_szMcastIP, m_wMcastPort, &m_remoteAddr);
    char szAny[kAddressTextSize] = {};
    ZRT_GetAddrStringEx(&any, szAny, sizeof(szAny));
    LogInfo("[0x%X]CLinkMcast::OpenLink, m_socket[%d], Addr[%s:%d][%s:%d]", LogPtr(this), socket, m_szMcastIP,
            m_wMcastPort, szAny, m_wMcastPort);

    if (ZRT_Bind(socket, &any) != 0) {
        return Fail(kErrBind,
                    "[0x%X]CLinkMcast::OpenLink, ZRT_Bind Failed, m_socket[%d], Addr[%s:%d][%s:%d], syserror[%d]",
                    LogPtr(this), socket, m_szMcastIP, m_wMcastPort, szAny, m_wMcastPort, ZRT_GetSystemLastError());
    }
    if (ZRT_JoinMultiCastGroup(socket, &any, &m_remoteAddr) != 0) {
        return Fail(
            kErrJoinMulticast,
            "[0x%X]CLinkMcast::OpenLink, ZRT_JoinMultiCastGroup Failed, m_socket[%d], Addr[%s:%d][%s:%d], syserror[%d]",
            LogPtr(this), socket, m_szMcastIP, m_wMcastPort, szAny, m_wMcastPort, ZRT_GetSystemLastError());
    }
    return TRUE;
}

BOOL CLinkMcast::Stop()
{
    if (const CSharedSocket::CUse use(m_socket, CSharedSocket::kQuery); use) {
        ZRT_LeaveMultiCastGroup(use.Get(), &m_localAddr, &m_remoteAddr);
    }
    return CLinkUDP::Stop();
}

int CLinkMcast::SendData(const BYTE* pBuf, DWORD dwLen, DWORD)
{
    const int iSent = SendDatagram(pBuf, dwLen);
    if (iSent != static_cast<int>(dwLen)) {
        Fail(kErrSend, "[0x%X]CLinkMcast::OpenLink, m_socket[%d], uiSendLen[%d], syserror[%d]", LogPtr(this),
             m_socket.Get(), dwLen, ZRT_GetSystemLastError());
    }
    return iSent;
}

}  // namespace Ostrel
