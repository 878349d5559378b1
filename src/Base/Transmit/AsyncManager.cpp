/*
 * Hands out small integer handles for CLinkAsyncIO pointers from a fixed array that is set up 64
 * entries at a time. CreateHandle searches round from a cursor under m_csLock and grows the table
 * when no entry can be claimed. The other operations leave m_csLock alone: a caller locks a
 * handle, fetches the object, uses it and unlocks. DestoryHandle takes the same entry mutex before
 * it clears the pointer, so the object stays bound while such a caller holds the lock.
 */
#include "src/Base/Transmit/AsyncManager.h"

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

namespace {

constexpr int kGrowthStep = 64;
// The capacity has to land exactly on kTotalNum, here after 640 steps, because Grow tests for
// equality and would otherwise run past the array.
static_assert(CAsyncManager::kTotalNum % kGrowthStep == 0);

}  // namespace

CAsyncManager::CAsyncManager()
{
    ASYNC_IO_CFG cfg;
    if (!GetCoreGlobalCtrl()->GetAsyncIOCfg(&cfg)) {
        Fail(kErrResource, "CAsyncManager::CAsyncManager, GetCfgAbility Failed");
        return;
    }
    m_bInit = Grow();
}

bool CAsyncManager::Grow()
{
    const int iFirst = m_iCurrentCap;
    if (iFirst == kTotalNum) {
        return false;
    }
    for (int i = iFirst; i < iFirst + kGrowthStep; ++i) {
        m_entries[i].pObject = nullptr;
        if (ZRT_MutexCreate(&m_entries[i].lock) != 0) {
            Fail(kErrResource, "CAsyncManager::CAsyncManager, ZRT_MutexCreate m_aLock Failed, syserror[%d]",
                 ZRT_GetSystemLastError());
            // Entry i has no mutex, so the loop starts below it: with iFirst 64 and a failure at
            // 66 it destroys 65 and 64. The capacity stays as it was, and a later call may try the
            // same entries again.
            while (i-- > iFirst) {
                ZRT_MutexDestroy(&m_entries[i].lock);
            }
            return false;
        }
    }
    // Raised last, because InRange reads it without m_csLock and must not admit an entry whose
    // mutex does not exist yet.
    m_iCurrentCap += kGrowthStep;
    return true;
}

int CAsyncManager::CreateHandle(CLinkAsyncIO* pObject)
{
    if (!pObject) {
        LogTagged(kLogTagLink, "CAsyncManager::CreateHandle, pObject == NULL");
        Utils_Assert();
        return SDK_INVALID_ID;
    }
    const int iHandle = m_bInit ? FindEntry(pObject) : SDK_INVALID_ID;
    if (iHandle != SDK_INVALID_ID) {
        LogDebug("CAsyncManager::CreateHandle, SUCC, iHandle[%d], pObject[0x%X]", iHandle, LogPtr(pObject));
    }
    return iHandle;
}

int CAsyncManager::FindEntry(CLinkAsyncIO* pObject)
{
    const std::lock_guard lock(m_csLock);
    const int iCap = m_iCurrentCap;
    for (int iProbes = m_iCurrentCount < iCap ? iCap : 0; iProbes > 0; --iProbes) {
        if (m_iCurIndex == iCap) {
            LogTagged(kLogTagLink,
                      "CAsyncManager::CreateHandle, RestIndex, m_dwCurrentCap[%d], m_uiCurIndex[%d], m_dwTotalNum[%d]",
                      iCap, m_iCurIndex, kTotalNum);
            m_iCurIndex = 0;
        }
        const int iHandle = m_iCurIndex++;
        if (Claim(iHandle, pObject)) {
            return iHandle;
        }
    }
    // Also reached when entries are free but still locked. With 64 entries the growth adds 64 to
    // 127, handle 64 is claimed and the cursor moves to 65.
    if (!Grow()) {
        return SDK_INVALID_ID;
    }
    m_iCurIndex = iCap + 1;
    return Claim(iCap, pObject) ? iCap : SDK_INVALID_ID;
}

bool CAsyncManager::Claim(int iHandle, CLinkAsyncIO* pObject)
{
    // A free entry is still locked while a callback that stopped its own binding runs on.
    SEntry& entry = m_entries[iHandle];
    // Trying instead of waiting matters: m_csLock is held here, and a callback that holds this
    // entry may itself be waiting for m_csLock in CreateHandle.
    if (entry.pObject || ZRT_MutexTryLock(&entry.lock) != 0) {
        return false;
    }
    entry.pObject = pObject;
    const int iCount = ++m_iCurrentCount;
    ZRT_MutexUnlock(&entry.lock);
    LogTagged(kLogTagLink, "CAsyncManager::CreateHandle, m_dwCurrentCap[%d], m_dwCurrentCount[%d], iHandle[%d]",
              m_iCurrentCap.load(), iCount, iHandle);
    return true;
}

void CAsyncManager::DestoryHandle(int iHandle)
{
    if (!InRange(iHandle)) {
        LogTagged(kLogTagLink, "CAsyncManager::DestoryHandle, Invalid Param, iHandle[%d], m_dwTotalNum[%d]", iHandle,
                  kTotalNum);
        return Utils_Assert();
    }
    if (!m_entries[iHandle].pObject) {
        LogTagged(kLogTagLink, "CAsyncManager::DestoryHandle, pCallClass is NULL, iHandle[%d], m_dwTotalNum[%d]",
                  iHandle, kTotalNum);
        return Utils_Assert();
    }
    // The mutex is re-entrant, so a callback can destroy its own handle without blocking itself.
    if (!LockHandle(iHandle)) {
        return LogError("CAsyncManager::DestoryHandle, LockMember Failed, iHandle[%d], syserror[%d]", iHandle,
                        ZRT_GetSystemLastError());
    }
    m_entries[iHandle].pObject = nullptr;
    const int iCount = --m_iCurrentCount;
    UnLockHandle(iHandle);
    LogDebug("CAsyncManager::DestoryHandle, m_dwCurrentCap[%d], m_dwCurrentCount[%d], iHandle[%d]",
             m_iCurrentCap.load(), iCount, iHandle);
}

CLinkAsyncIO* CAsyncManager::GetLinkAsynIOObject(int iHandle) const
{
    if (!InRange(iHandle)) {
        LogTagged(kLogTagLink, "CAsyncManager::GetLinkAsynIOObject, Invalid Param, iHandle[%d], m_dwTotalNum[%d]",
                  iHandle, kTotalNum);
        Utils_Assert();
        return nullptr;
    }
    return m_entries[iHandle].pObject;
}

void CAsyncManager::UnLockHandle(int iHandle)
{
    if (!InRange(iHandle)) {
        return Utils_Assert();
    }
    ZRT_MutexUnlock(&m_entries[iHandle].lock);
}

}  // namespace Ostrel
