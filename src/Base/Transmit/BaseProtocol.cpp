/*
 * Holds one client link at a time and forwards sending, receiving and queries to it. The creating
 * calls end in Adopt, which replaces the old link only once the new one exists, while SetLink
 * takes over a ready link. RecvData fills a buffer that its first call allocates and that
 * CloseLink and DestroyLink zero but keep for the next receive.
 */
#include "src/Base/Transmit/BaseProtocol.h"

#include <cstring>
#include <new>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/LinkBase.h"
#include "src/Base/Transmit/LinkInterface.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CBaseProtocol::CBaseProtocol() = default;

CBaseProtocol::~CBaseProtocol()
{
    // Not done through DestroyLink, which asserts when there is no link and would be a virtual
    // call from a destructor.
    CLinkBase* const pLink = m_pLink.exchange(nullptr);
    LogTagged(kLogTagLink, "[0x%X]CBaseProtocol::~CBaseProtocol, m_pLink[0x%X]", LogPtr(this), LogPtr(pLink));
    if (pLink) {
        Interim_DestroyLink(pLink);
    }
}

BOOL CBaseProtocol::IsUseAsyn() const
{
    return m_bUseAsyn && GetCoreGlobalCtrl()->IsAsyncIO();
}

// Null means that the creation failed, and the previous link then stays in use. Otherwise the old
// link is destroyed after the new one was made, so both exist for a moment.
BOOL CBaseProtocol::Adopt(CLinkBase* pLink)
{
    if (!pLink) {
        return FALSE;
    }
    if (HasCreateLink()) {
        DestroyLink();
    }
    m_pLink = pLink;
    return TRUE;
}

BOOL CBaseProtocol::CreateLink(const char* szIP, WORD wPort, const LINK_COND_HEAD* pCond48, DWORD dwCommand)
{
    // Widens the record to a LINK_COND whose remaining fields are zero. A null pointer is passed
    // on as null, so that CreateLinkEx can tell a missing record from an empty one.
    const LINK_COND cond = {pCond48 ? *pCond48 : LINK_COND_HEAD{}, {}};
    return CreateLinkEx(szIP, wPort, pCond48 ? &cond : nullptr, dwCommand);
}

BOOL CBaseProtocol::CreateLink(DWORD dwCommand, int iUnused, const LINK_COND_HEAD* pCond48)
{
    const LINK_COND cond = {pCond48 ? *pCond48 : LINK_COND_HEAD{}, {}};
    return CreateLinkEx(dwCommand, iUnused, pCond48 ? &cond : nullptr);
}

BOOL CBaseProtocol::CreateLinkEx(const char* szIP, WORD wPort, const LINK_COND* pLinkCond, DWORD dwCommand)
{
    if (!Adopt(Interim_CreateLinkByIPEx(szIP, wPort, pLinkCond, dwCommand))) {
        LogTagged(kLogTagLink, "[0x%X]CBaseProtocol::CreateLinkEx, Interim_CreateLinkByIPEx Failed, dwCommand[%d]",
                  LogPtr(this), dwCommand);
        return FALSE;
    }
    return TRUE;
}

BOOL CBaseProtocol::CreateLinkEx(DWORD dwCommand, int, const LINK_COND* pLinkCond)
{
    // The record is the only source of the address here, so a null one fails with kErrParameter.
    return pLinkCond ? CreateLinkEx(pLinkCond->pServerIP, pLinkCond->wServerPort, pLinkCond, dwCommand)
                     : Fail(kErrParameter);
}

BOOL CBaseProtocol::CreateGeneralLink(const LINK_CREATE_COND* pCond, BOOL bUseAsyn)
{
    if (!Adopt(Link_CreateLinkEx(pCond, TRUE, nullptr))) {
        LogTagged(kLogTagLink, "[0x%X]CBaseProtocol::CreateGeneralLink, Link_CreateLinkEx Failed, bUseAsyn[%d]",
                  LogPtr(this), bUseAsyn);
        return FALSE;
    }
    // Set only after success: a failed call leaves both the old link and its mode untouched.
    m_bUseAsyn = bUseAsyn;
    return TRUE;
}

CLinkBase* CBaseProtocol::GetLink() const
{
    return m_pLink;
}

void CBaseProtocol::SetLink(CLinkBase* pLink)
{
    // Passing the link that is already held must not destroy it. Null destroys the current link
    // and leaves none.
    if (HasCreateLink() && GetLink() != pLink) {
        DestroyLink();
    }
    m_bUseAsyn = TRUE;
    m_pLink = pLink;
}

BOOL CBaseProtocol::CloseSocket()
{
    CLinkBase* const pLink = GetLink();
    if (pLink) {
        Link_CloseLinkSocket(pLink);
    }
    // Tells whether there was a link, not how the close went.
    return pLink != nullptr;
}

BOOL CBaseProtocol::CloseLink()
{
    if (!CloseSocket()) {
        return FALSE;
    }
    WipeBuffer();
    return TRUE;
}

BOOL CBaseProtocol::DestroyLink()
{
    LogTagged(kLogTagLink, "[0x%X]CBaseProtocol::DestroyLink", LogPtr(this));
    // The exchange gives the pointer to one caller only, so two calls cannot destroy the same link
    // twice.
    CLinkBase* const pLink = m_pLink.exchange(nullptr);
    if (!pLink) {
        Utils_Assert();
        return FALSE;
    }
    Interim_DestroyLink(pLink);
    WipeBuffer();
    return TRUE;
}

void CBaseProtocol::WipeBuffer()
{
    if (m_pBuffer) {
        std::memset(m_pBuffer.get(), 0, kBufferSize);
    }
}

BYTE* CBaseProtocol::RecvData(DWORD* pdwLen, DWORD* pdwStatus, DWORD dwTimeout, DWORD dwFlag)
{
    *pdwLen = 0;
    if (!m_pBuffer) {
        m_pBuffer.reset(new (std::nothrow) BYTE[kBufferSize]());
    }
    if (!m_pBuffer) {
        *pdwStatus = kErrResource;
        return nullptr;
    }
    // From here on the result is the buffer even if the receive fails, so callers must go by the
    // length and the status. Null means only that the buffer could not be allocated.
    return RecvDataInto(m_pBuffer.get(), kBufferSize, pdwLen, pdwStatus, dwTimeout, dwFlag);
}

BYTE* CBaseProtocol::RecvDataInto(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwLen, DWORD* pdwStatus, DWORD dwTimeout,
                                  DWORD dwFlag)
{
    *pdwLen = 0;
    // There are three outcomes. A failure sets the status to the last error, or to kErrRecv
    // without a link; success with no bytes counts as a time-out; with data the status keeps the
    // caller's value, which must therefore be initialised beforehand.
    if (!Link_RecvData(GetLink(), pBuf, dwBufLen, pdwLen, dwTimeout, dwFlag)) {
        *pdwStatus = HasCreateLink() ? GetCoreGlobalCtrl()->GetLastError() : kErrRecv;
    } else if (*pdwLen == 0) {
        *pdwStatus = kErrRecvTimeout;
    }
    return pBuf;
}

int CBaseProtocol::SendData(const LINK_SEND_BUF* pSend, DWORD dwTimeout)
{
    return Link_SendDataByLink(GetLink(), pSend->pBuf, pSend->iLen, dwTimeout);
}

int CBaseProtocol::SendGathered(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout)
{
    return Link_SendGatheredByLink(GetLink(), pBufs, dwCount, dwTimeout);
}

BOOL CBaseProtocol::GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen)
{
    // One read serves both the test and the call, so the pointer cannot become null in between. It
    // does not keep the link alive.
    CLinkBase* const pLink = GetLink();
    return pLink && Link_GetLinkParam(pLink, dwParam, lpIn, dwInLen, lpOut, dwOutLen);
}

BOOL CBaseProtocol::SetLinkForceClose()
{
    CLinkBase* const pLink = GetLink();
    if (!pLink) {
        return FALSE;
    }
    LogError("[0x%X]CBaseProtocol::SetLinkForceClose, pLink[0x%X]", LogPtr(this), LogPtr(pLink));
    return pLink->SetLinkForceClose();
}

BOOL CBaseProtocol::ShutDownSending()
{
    CLinkBase* const pLink = GetLink();
    return pLink && pLink->ShutDownSending();
}

BOOL CBaseProtocol::GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen)
{
    CLinkBase* const pLink = GetLink();
    return pLink && pLink->GetServerIP(szIP, pwPort, dwLen);
}

BOOL CBaseProtocol::GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen)
{
    CLinkBase* const pLink = GetLink();
    return pLink && pLink->GetLocalAddr(szIP, pwPort, dwLen);
}

BOOL CBaseProtocol::GetLocalIPAddrInfo(LINK_IP_ADDR_INFO* pInfo)
{
    CLinkBase* const pLink = GetLink();
    if (!pLink) {
        // Asserts without a link, whereas GetServerIP and GetLocalAddr just return FALSE.
        Utils_Assert();
        return FALSE;
    }
    return pLink->GetIPAddrInfo(pInfo);
}

BOOL CBaseProtocol::EnlargeBufferSize(DWORD dwSndMult, DWORD dwRcvMult)
{
    CLinkBase* const pLink = GetLink();
    if (!pLink) {
        LogError("[0x%X]CBaseProtocol::EnlargeBufferSize, pLinkInstance == NULL, dwSndMult[%d], dwRcvMult[%d]",
                 LogPtr(this), dwSndMult, dwRcvMult);
        return FALSE;
    }
    const BOOL bRet = pLink->SetBuffSize(dwSndMult, dwRcvMult);
    LogTagged(kLogTagLink, "[0x%X]CBaseProtocol::EnlargeBufferSize, SetBuffSize bRet[%d], dwSndMult[%d], dwRcvMult[%d]",
              LogPtr(this), bRet, dwSndMult, dwRcvMult);
    return bRet;
}

void CBaseProtocol::RestSocketByNoClose()
{
    if (CLinkBase* const pLink = GetLink()) {
        pLink->RestSocketByNoClose();
    }
}

}  // namespace Ostrel
