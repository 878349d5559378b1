#include "src/Base/Transmit/LinkUDP.h"

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

BOOL CLinkUDP::OpenLink()
{
    if (!CreateSocket()) {
        LogError("[0x%X]CLinkUDP::OpenLink, CreateSocket Failed, syserror[%d]", LogPtr(this), ZRT_GetSystemLastError());
    } else if (!ProcessLocalIPAndPort()) {
        LogError("[0x%X]CLinkUDP::OpenLink, ProcessLocalIPAndPort Failed, syserror[%d]", LogPtr(this),
                 ZRT_GetSystemLastError());
    } else if (!DoConnect()) {
        LogError("[0x%X]CLinkUDP::OpenLink, DoConnect Failed, syserror[%d]", LogPtr(this), ZRT_GetSystemLastError());
    } else {
        return TRUE;
    }
    Cleanup();
    return FALSE;
}

int CLinkUDP::SendDatagram(const BYTE* pBuf, DWORD dwLen)
{
    // A datagram never waits for the peer, so closing has nothing to wake.
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kQuery);
    return use ? ZRT_SendTo(use.Get(), pBuf, static_cast<int>(dwLen), &m_remoteAddr) : -1;
}

int CLinkUDP::SendData(const BYTE* pBuf, DWORD dwLen, DWORD)
{
    if (m_bBindSocket) {
        if (!m_LinkAsyncIO.SendData(pBuf, dwLen)) {
            LogError("[0x%X]CLinkUDP::SendData, m_LinkAsyncIO.SendData Failed, uiSendLen[%d], syserror[%d]",
                     LogPtr(this), dwLen, ZRT_GetSystemLastError());
            return -1;
        }
        return static_cast<int>(dwLen);
    }
    const int iSent = SendDatagram(pBuf, dwLen);
    if (iSent != static_cast<int>(dwLen)) {
        Fail(kErrSend, "[0x%X]CLinkUDP::SendData, ZRT_SendTo Failed, m_socket[%d], uiSendLen[%d], syserror[%d]",
             LogPtr(this), m_socket.Get(), dwLen, ZRT_GetSystemLastError());
    }
    return iSent;
}

}  // namespace Ostrel
