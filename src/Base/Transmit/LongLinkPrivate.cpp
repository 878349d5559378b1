#include "src/Base/Transmit/LongLinkPrivate.h"

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

CLongLinkPrivate::~CLongLinkPrivate()
{
    // Delivery has to end before the protocol object goes.
    if (HasRecvThread() || HasCreateLink()) {
        StopRecvThread();
    }
}

BOOL CLongLinkPrivate::CreateGeneralLink(const LINK_CREATE_COND* pCond, BOOL bUseAsyn)
{
    return m_protocol.CreateGeneralLink(pCond, bUseAsyn);
}

BOOL CLongLinkPrivate::SetLinkForceClose()
{
    return m_protocol.SetLinkForceClose();
}

BOOL CLongLinkPrivate::GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen)
{
    return m_protocol.GetServerIP(szIP, pwPort, dwLen);
}

BOOL CLongLinkPrivate::GetLocalIPAddrInfo(LINK_IP_ADDR_INFO* pInfo)
{
    return m_protocol.GetLocalIPAddrInfo(pInfo);
}

BOOL CLongLinkPrivate::GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen)
{
    return m_protocol.GetLocalAddr(szIP, pwPort, dwLen);
}

BOOL CLongLinkPrivate::EnlargeBufferSize(DWORD dwSndMult, DWORD dwRcvMult)
{
    return m_protocol.EnlargeBufferSize(dwSndMult, dwRcvMult);
}

void CLongLinkPrivate::RestSocketByNoClose()
{
    m_protocol.RestSocketByNoClose();
}

int CLongLinkPrivate::SendData(const LINK_SEND_BUF* pSend, DWORD dwTimeout)
{
    return m_protocol.SendData(pSend, dwTimeout);
}

int CLongLinkPrivate::SendGathered(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout)
{
    return m_protocol.SendGathered(pBufs, dwCount, dwTimeout);
}

BOOL CLongLinkPrivate::Stop()
{
    LogTagged(kLogTagLink, "[0x%X]CLongLinkPrivate::Stop", LogPtr(this));
    StopRecvThread();
    if (!HasRecvThread() && HasCreateLink()) {
        DestroyLink();
    }
    return TRUE;
}

}  // namespace Ostrel
