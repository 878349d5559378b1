#include "src/Base/Transmit/Secure/SecureServerLinkMgr.h"

#include "src/Base/Transmit/Secure/SlotGuard.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

constexpr int kSessionsPerAllocation = 16;

}  // namespace

CSecureServerLinkMgr::CSecureServerLinkMgr(DWORD dwTotalNum) : CMemberMgrBase(dwTotalNum)
{
    MEMBER_POOL_PARAM param{};
    GetMemPoolParam(param);
    m_bInitSucc = CreateMemoryPool(param);
    if (m_bInitSucc) {
        LogDebug("CSecureServerLinkMgr::CSecureServerLinkMgr, CreateMemoryPool SUCC, MemPoolIndex[%d]",
                 GetMemoryPoolIndex());
    } else {
        Fail(kErrResource, "CSecureServerLinkMgr::CSecureServerLinkMgr, CreateMemoryPool Failed, dwTotalNum[%d]",
             dwTotalNum);
    }
}

BOOL CSecureServerLinkMgr::CheckResource()
{
    if (!CMemberMgrBase::CheckResource() || !m_bInitSucc) {
        LogError("CSecureServerLinkMgr::CheckResource, Failed, m_bInitSucc[%d]", m_bInitSucc);
        return FALSE;
    }
    return TRUE;
}

CMemberBase* CSecureServerLinkMgr::NewMemoryObject(void*)
{
    CMemberBase* pSession = new (GetMemoryPoolIndex()) CSecureServerLinkSession;
    if (!pSession) {
        Fail(kErrResource, "CSecureServerLinkMgr::NewMemoryObject, new CSecureServerLinkSession Failed!");
    }
    return pSession;
}

void CSecureServerLinkMgr::GetMemPoolParam(MEMBER_POOL_PARAM& param) const
{
    param = {sizeof(CSecureServerLinkSession), kSessionsPerAllocation};
}

int CSecureServerLinkMgr::Create(SECURE_SESSION_PARAM* pLinkParam)
{
    if (!pLinkParam) {
        return FailHandle(kErrParameter, "CSecureServerLinkMgr::Create, NULL == pLinkParam");
    }
    return AllocIndex2(pLinkParam, pLinkParam);
}

ENUM_PROCDATA_STATUS CSecureServerLinkMgr::InputData(int iSecureHandle, const SECURE_PEER_MSG* pMsg)
{
    if (!pMsg || !pMsg->pData) {
        return ENUM_PROCDATA_PARAM_ERROR;
    }
    const CSlotGuard<CSecureServerLinkSession> session(this, iSecureHandle);
    if (session) {
        return session->InputData(*pMsg);
    }
    LogError(
        session.IsLocked()
            ? "CSecureServerLinkMgr::InputData, GetMember Failed, iSecureHandle[%d], dwSequence[0x%X], Addr[%s:%d]"
            : "CSecureServerLinkMgr::InputData, ReadLockMember Failed, iSecureHandle[%d], dwSequence[0x%X], Addr[%s:%d]",
        iSecureHandle, pMsg->dwSequence, pMsg->struAddr.szIP, pMsg->struAddr.wPort);
    return session.IsLocked() ? ENUM_PROCDATA_PARAM_ERROR : ENUM_PROCDATA_SUCC;
}

}  // namespace Ostrel
