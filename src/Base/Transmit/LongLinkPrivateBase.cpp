#include "src/Base/Transmit/LongLinkPrivateBase.h"

#include <utility>

#include "src/Base/Transmit/LinkBase.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

CLongLinkPrivateBase::~CLongLinkPrivateBase()
{
    JoinRecvThread();
}

BOOL CLongLinkPrivateBase::CreateLink(DWORD dwCommand, int iUnused, const LINK_COND_HEAD* pCond48)
{
    const LINK_COND cond = {pCond48 ? *pCond48 : LINK_COND_HEAD{}, {}};
    return CreateLinkEx(dwCommand, iUnused, pCond48 ? &cond : nullptr);
}

BOOL CLongLinkPrivateBase::CreateLinkEx(DWORD dwCommand, int iUnused, const LINK_COND* pLinkCond)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    if (!pProtocol) {
        LogTagged(kLogTagLink, "[0x%X]CLongLinkPrivateBase::CreateLinkEx, pProtocol == NULL, dwCommand[%d]",
                  LogPtr(this), dwCommand);
        return FALSE;
    }
    return pProtocol->CreateLinkEx(dwCommand, iUnused, pLinkCond);
}

BOOL CLongLinkPrivateBase::CreateGeneralLink(const LINK_CREATE_COND* pCond, BOOL bUseAsyn)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    const BOOL bRet = pProtocol && pProtocol->CreateGeneralLink(pCond, bUseAsyn);
    LogTagged(kLogTagLink, "[0x%X]CLongLinkPrivateBase::CreateGeneralLink, pProtocol[0x%X], bRet[%d], bUseAsyn[%d]",
              LogPtr(this), LogPtr(pProtocol), bRet, bUseAsyn);
    return bRet;
}

BOOL CLongLinkPrivateBase::CloseLink()
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    LogTagged(kLogTagLink, "[0x%X]CLongLinkPrivateBase::CloseLink, pProtocol[0x%X]", LogPtr(this), LogPtr(pProtocol));
    // The receive thread's callback may be reading the buffer.
    return pProtocol && (HasRecvThread() ? pProtocol->CloseSocket() : pProtocol->CloseLink());
}

BOOL CLongLinkPrivateBase::DestroyLink()
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    LogError("[0x%X]CLongLinkPrivateBase::DestroyLink, pProtocol[0x%X]", LogPtr(this), LogPtr(pProtocol));
    return pProtocol && pProtocol->DestroyLink();
}

CLinkBase* CLongLinkPrivateBase::GetLink()
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    return pProtocol ? pProtocol->GetLink() : nullptr;
}

void CLongLinkPrivateBase::SetLink(CLinkBase* pLink)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    LogTagged(kLogTagLink, "[0x%X]CLongLinkPrivateBase::SetLink, pProtocol[0x%X], pLink[0x%X]", LogPtr(this),
              LogPtr(pProtocol), LogPtr(pLink));
    if (pProtocol) {
        pProtocol->SetLink(pLink);
    }
}

BOOL CLongLinkPrivateBase::GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    return pProtocol && pProtocol->GetLinkParam(dwParam, lpIn, dwInLen, lpOut, dwOutLen);
}

BOOL CLongLinkPrivateBase::SetLinkForceClose()
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    const BOOL bRet = pProtocol && pProtocol->SetLinkForceClose();
    LogError("[0x%X]CLongLinkPrivateBase::SetLinkForceClose, pProtocol[0x%X], bRet[%d]", LogPtr(this),
             LogPtr(pProtocol), bRet);
    return bRet;
}

BOOL CLongLinkPrivateBase::GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    return pProtocol && pProtocol->GetServerIP(szIP, pwPort, dwLen);
}

BOOL CLongLinkPrivateBase::GetLocalIPAddrInfo(LINK_IP_ADDR_INFO* pInfo)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    return pProtocol && pProtocol->GetLocalIPAddrInfo(pInfo);
}

BOOL CLongLinkPrivateBase::GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    if (!pProtocol) {
        LogError("[0x%X]CLongLinkPrivateBase::GetLocalAddr, GetProtocolObject Failed", LogPtr(this));
        return FALSE;
    }
    return pProtocol->GetLocalAddr(szIP, pwPort, dwLen);
}

BOOL CLongLinkPrivateBase::StartRecvThread(LINK_RECV_CALLBACK fnRecvCB, void* pUserData, DWORD dwBufSize)
{
    CBaseProtocol* const pProtocol = GetProtocolObject();
    if (!pProtocol || !m_threadControl.IsValid()) {
        LogError("[0x%X]CLongLinkPrivateBase::StartRecvThread, CheckResource Failed", LogPtr(this));
        return FALSE;
    }
    if (pProtocol->IsUseAsyn()) {
        if (!StartRecvThreadUseAysn(fnRecvCB, pUserData, dwBufSize)) {
            LogError("[0x%X]CLongLinkPrivateBase::StartRecvThread, StartRecvThreadUseAysn Failed, pParam[0x%X]",
                     LogPtr(this), LogPtr(pUserData));
            return FALSE;
        }
        return TRUE;
    }

    JoinRecvThread();
    m_fnRecvCB = fnRecvCB;
    m_pUserData = fnRecvCB ? pUserData : nullptr;
    if (fnRecvCB) {
        m_threadControl.Suspend();
        m_bStop = false;
        m_bHasRecvThread = m_recvThread.Start([this] { RecvDataThread(); });
        if (!m_bHasRecvThread) {
            return Fail(kErrResource,
                        "[0x%X]CLongLinkPrivateBase::StartRecvThread, ZRT_Thread_Create, pLink[0x%X], syserror[%d]",
                        LogPtr(this), LogPtr(GetLink()), ZRT_GetSystemLastError());
        }
    }
    LogTagged(kLogTagLink, "[0x%X]CLongLinkPrivateBase::StartRecvThread, SUCC, pLink[0x%X]", LogPtr(this),
              LogPtr(GetLink()));
    return TRUE;
}

BOOL CLongLinkPrivateBase::StartRecvThreadUseAysn(LINK_RECV_CALLBACK fnRecvCB, void* pUserData, DWORD dwBufSize)
{
    const auto deliver = [](void* pThis, BYTE* pBuf, DWORD dwLen, DWORD dwStatus) {
        return static_cast<CLongLinkPrivateBase*>(pThis)->RecvDataCallBack(pBuf, dwLen, dwStatus);
    };
    CLinkBase* const pLink = GetLink();
    if (!pLink || pLink->StartRecv(deliver, this, dwBufSize) <= 0) {
        return FALSE;
    }
    m_fnRecvCB = fnRecvCB;
    m_pUserData = pUserData;
    m_bStop = false;
    return TRUE;
}

BOOL CLongLinkPrivateBase::ResumeRecvThread(BOOL)
{
    const unsigned self = LogPtr(this);
    CBaseProtocol* const pProtocol = GetProtocolObject();
    if (!pProtocol) {
        LogError("[0x%X]CLongLinkPrivateBase::ResumeRecvThread, pBaseProtocol == NULL", self);
        return FALSE;
    }
    if (!pProtocol->IsUseAsyn()) {
        WakeRecvThread();
        return TRUE;
    }
    CLinkBase* const pLink = pProtocol->GetLink();
    if (!pLink) {
        LogError("[0x%X]CLongLinkPrivateBase::ResumeRecvThread, pLink == NULL", self);
        return FALSE;
    }
    if (!pLink->ResumeRecvThread()) {
        LogError("[0x%X]CLongLinkPrivateBase::ResumeRecvThread, ResumeRecvThread Failed, pLink[0x%X]", self,
                 LogPtr(pLink));
        return FALSE;
    }
    return TRUE;
}

void CLongLinkPrivateBase::ReceiveNextInto(BYTE* pBuf, DWORD dwLen)
{
    if (HasRecvThread()) {
        m_pNextInto = dwLen ? pBuf : nullptr;
        m_dwNextInto = dwLen;
    } else if (CLinkBase* const pLink = GetLink()) {
        pLink->ReceiveNextInto(pBuf, dwLen);
    }
}

BOOL CLongLinkPrivateBase::EnableRecvCallBack(BOOL bEnable)
{
    m_bEnableCallBack = bEnable != FALSE;
    return TRUE;
}

BOOL CLongLinkPrivateBase::RecvDataCallBack(BYTE* pBuf, DWORD dwLen, DWORD dwStatus)
{
    if (!m_bEnableCallBack || !m_fnRecvCB) {
        return TRUE;
    }
    return !m_bStop && HasCreateLink() && m_fnRecvCB(m_pUserData, pBuf, dwLen, dwStatus);
}

void CLongLinkPrivateBase::RecvDataThread()
{
    for (CheckPoint(); !m_bStop; CheckPoint()) {
        DWORD dwLen = 0;
        DWORD dwStatus = kErrNone;
        CBaseProtocol* const pProtocol = GetProtocolObject();
        BYTE* const pInto = std::exchange(m_pNextInto, nullptr);
        BYTE* const pBuf = pInto ? pProtocol->RecvDataInto(pInto, m_dwNextInto, &dwLen, &dwStatus, 0, TRUE)
                                 : pProtocol->RecvData(&dwLen, &dwStatus, 0, TRUE);
        if (!m_bStop && !m_fnRecvCB(m_pUserData, pBuf, dwLen, dwStatus) && dwStatus != kErrRecvTimeout) {
            break;
        }
    }
    m_threadControl.Disable();
    LogInfo("[0x%X]CLongLinkPrivateBase::StartRecvThread, Exit", LogPtr(this));
}

void CLongLinkPrivateBase::ExitRecvThread()
{
    if (HasRecvThread()) {
        m_bStop = true;
    }
}

void CLongLinkPrivateBase::StopRecvThread()
{
    m_bStop = true;
    CloseLink();
    JoinRecvThread();
}

void CLongLinkPrivateBase::JoinRecvThread()
{
    if (!HasRecvThread()) {
        return;
    }
    m_bStop = true;
    m_threadControl.Disable();
    // A callback that stops its own link leaves the join to the owner's next Stop, or to the destructor.
    if (!m_recvThread.IsSelf()) {
        m_recvThread.Join();
        m_bHasRecvThread = false;
    }
}

}  // namespace Ostrel
