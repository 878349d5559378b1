#include "src/Base/Transmit/LinkTCP.h"

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {

BOOL CLinkTCP::OpenLink()
{
    if (!CreateSocket()) {
        LogError("[0x%X]CLinkBase::OpenLink, CreateSocket Failed", LogPtr(this));
    } else if (ZRT_LingerOn(m_socket.Get(), 0) != 0) {
        Fail(kErrResource, "[0x%X]CLinkBase::OpenLink, ZRT_LingerOn Failed, m_socket[%d], syserror[%d]", LogPtr(this),
             m_socket.Get(), ZRT_GetSystemLastError());
    } else if (!ProcessLocalIPAndPort()) {
        LogError("[0x%X]CLinkBase::OpenLink, ProcessLocalIPAndPort Failed, m_socket[%d]", LogPtr(this), m_socket.Get());
    } else if (!DoConnect()) {
        LogError("[0x%X]CLinkBase::OpenLink, DoConnect Failed, m_socket[%d]", LogPtr(this), m_socket.Get());
    } else {
        return TRUE;
    }
    Cleanup();
    return FALSE;
}

int CLinkTCP::SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout)
{
    const int iLen = static_cast<int>(dwLen);
    if (m_bAsyncLink) {
        return m_LinkAsyncIO.SendCmdDataSync(pBuf, dwLen) ? iLen : 0;
    }
    if (IsAsyncSend()) {
        return m_LinkAsyncIO.SendData(pBuf, dwLen) ? iLen : -1;
    }
    const CSharedSocket::CUse use(m_socket, CSharedSocket::kSend);
    const int iSent = CoreBase_SplittingSendWithTimeout(use.Get(), pBuf, iLen, SendTimeout(dwTimeout));
    if (iSent < 0) {
        Fail(kErrSend, "[0x%X]CLinkTCP::SendData, CoreBase_SplittingSendWithTimeout Failed, m_socket[%d]", LogPtr(this),
             use.Get());
    }
    if (iSent != iLen) {
        ResetWhenClosed();
    }
    return iSent;
}

void CLinkTCP::WaitCloseAck()
{
    const DWORD dwWait = m_struExtParam.dwCloseAckWait;
    if (m_bForceClose || !m_socket.IsOpen() || m_struExtParam.byLinkMode != LINK_MODE_SESSION || dwWait == 0) {
        return;
    }
    // An outstanding receive takes the acknowledgement, and reading beside it would cut bytes out of its stream.
    if (m_LinkAsyncIO.WaitForReceive(dwWait)) {
        return;
    }
    BYTE ack[4];
    DWORD dwLen = 0;
    DoRealRecvEx(m_socket, ack, sizeof(ack), &dwLen, dwWait, nullptr, TRUE);
}

}  // namespace Ostrel
