#include "src/Base/Transmit/LinkTCPTLS.h"

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

BOOL CLinkTCPTLS::OpenLink()
{
    LogError("[0x%X]CLinkTCPTLS::OpenLink, m_socket[%d], Addr[%s:%d]", LogPtr(this), m_socket.Get(), m_szLocalIP,
             m_wLocalPort);
    return CLinkTCP::OpenLink();
}

int CLinkTCPTLS::SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout)
{
    return CLinkTCP::SendData(pBuf, dwLen, dwTimeout);
}

BOOL CLinkTCPTLS::RecvData(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData)
{
    return CLinkTCP::RecvData(pBuf, dwBufLen, pdwRecvLen, dwTimeout, bReturnOnData);
}

}  // namespace Ostrel
