#include "src/Module/InfoPublish/InfoPublishMgr.h"

#include "src/Base/InfoPublishGlobalCtrl/InfoPublishGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberGuard.h"

using namespace Ostrel;

namespace NETQuarn {
namespace {

bool IsFinalState(DWORD dwState)
{
    return dwState != NET_QUARN_INFO_PUBLISH_STATE_NONE && dwState != NET_QUARN_INFO_PUBLISH_STATE_PUBLISHING &&
           dwState != NET_QUARN_INFO_PUBLISH_STATE_UPGRADED && dwState != NET_QUARN_INFO_PUBLISH_STATE_UPGRADING;
}

}  // namespace

CInfoPublishMgr* CInfoPublishMgr::GetInstanceMgr()
{
    return GetInfoPublishGlobalCtrl()->GetInfoPublishMgr();
}

CMemberBase* CInfoPublishMgr::NewMemoryObject(void* pParam)
{
    if (!pParam) {
        Fail(kErrResource, "CInfoPublishMgr::NewMemoryObject, pCond == NULL");
        return nullptr;
    }
    auto* pSession = new (kHeapPoolIndex) CInfoPublishSession;
    if (!pSession) {
        Fail(kErrResource, "CInfoPublishMgr::NewMemoryObject, New CInfoPublishSession Failed");
    }
    return pSession;
}

int CInfoPublishMgr::Create(NET_QUARN_INFO_PUBLISH_PARAM* pParam)
{
    if (!pParam) {
        return FailHandle(kErrParameter, "CInfoPublishMgr::Create, NULL == pParam");
    }
    const NET_QUARN_HOST_ADDR& address = pParam->struAddress;
    const std::lock_guard lock(m_createMutex);
    if (!CheckListenPort(address)) {
        return FailHandle(kErrParameter, "CInfoPublishMgr::Create, CheckListenPort Failed, Addr[%s:%d]", address.szIP,
                          address.wPort);
    }
    const int iHandle = AllocIndex2(pParam, pParam);
    if (iHandle == SDK_INVALID_ID) {
        LogError("CInfoPublishMgr::Create, AllocIndex Failed, Addr[%s:%d]", address.szIP, address.wPort);
    }
    return iHandle;
}

BOOL CInfoPublishMgr::CheckListenPort(const NET_QUARN_HOST_ADDR& address)
{
    for (int iHandle = 0; iHandle < GetHandleLimit(); ++iHandle) {
        const CMemberGuard<CInfoPublishSession> session(*this, iHandle);
        if (session && session->IsListenPortUsed(address)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CInfoPublishMgr::Destroy(int iHandle)
{
    return FreeIndex(iHandle, TRUE);
}

BOOL CInfoPublishMgr::FindUnit(int iHandle, int iIndex, CInfoPublishSession::UnitPtr& pUnit)
{
    const CMemberGuard<CInfoPublishSession> session(*this, iHandle);
    if (!session || iIndex < 0 || iIndex >= CInfoPublishSession::kUnitCount) {
        return Fail(kErrParameter);
    }
    pUnit = session->GetRecvUnit(iIndex);
    return TRUE;
}

BOOL CInfoPublishMgr::GetUploadState(int iHandle, int iIndex, DWORD* pState)
{
    CInfoPublishSession::UnitPtr pUnit;
    if (!FindUnit(iHandle, iIndex, pUnit)) {
        return FALSE;
    }
    *pState = pUnit ? pUnit->State() : 0;
    if (IsFinalState(*pState)) {
        pUnit->FreeWhenReleased();
    }
    return TRUE;
}

BOOL CInfoPublishMgr::GetProgress(int iHandle, int iIndex, DWORD* pProgress)
{
    CInfoPublishSession::UnitPtr pUnit;
    if (!FindUnit(iHandle, iIndex, pUnit)) {
        return FALSE;
    }
    *pProgress = pUnit ? pUnit->Progress() : 0;
    if (*pProgress == kProgressDone) {
        pUnit->FreeWhenReleased();
    }
    LogDebug("CInfoPublishSession::GetProgress, iIndex[%d], *pProgress[%d], dwUpgradeProgress[%d]", iIndex, *pProgress,
             pUnit ? pUnit->Progress() : 0);
    return TRUE;
}

}  // namespace NETQuarn
