#include "src/Base/Utils/MemberMgrBase.h"

#include <exception>
#include <new>

#include "runtime/Thread.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberMgrBasePrivate.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {
namespace {

// The lock of a slot that may hold a member; otherwise null, with the reason in the last error.
CRWLock* FindLock(const CMemberMgrBasePrivate* pSlots, int iHandle)
{
    const auto refuse = [](DWORD dwError) -> CRWLock* {
        Fail(dwError);
        return nullptr;
    };
    if (!pSlots || !pSlots->IsInit()) {
        return refuse(kErrResource);
    }
    if (pSlots->CurrNum() == 0) {
        return refuse(kErrWrongState);
    }
    if (!pSlots->Contains(iHandle)) {
        return refuse(kErrParameter);
    }
    CRWLock* pLock = pSlots->LockOf(iHandle);
    return pLock && !pSlots->IsFreeingElsewhere(iHandle) ? pLock : refuse(kErrWrongState);
}

// For the operations that report nothing about a bad handle.
CRWLock* FindLockQuietly(const CMemberMgrBasePrivate* pSlots, int iHandle)
{
    if (!pSlots) {
        Fail(kErrResource);
        return nullptr;
    }
    return pSlots->LockOf(iHandle);
}

std::unique_ptr<CMemberBase> NewMember(CMemberMgrBase& table, void* pParam)
{
    try {
        return std::unique_ptr<CMemberBase>(table.NewMemoryObject(pParam));
    } catch (const std::exception&) {
        return nullptr;
    }
}

BOOL RunStart(CMemberBase& member, void* pStartParam)
{
    try {
        return member.Start(pStartParam);
    } catch (const std::exception&) {
        return Fail(kErrResource);
    }
}

// Reserves a slot for a caller that holds a pass of the allocation gate.
int Reserve(CMemberMgrBase& table, CMemberMgrBasePrivate& slots, CMemberBase* pMember)
{
    if (table.IsFull()) {
        return FailHandle(kErrTableFull, "CMemberMgrBase::AllocIndex, IsFull Failed");
    }
    return slots.Reserve(pMember);
}

int StartMember(CMemberMgrBasePrivate& slots, int iHandle, void* pStartParam)
{
    {
        const CRWLockGuard lock(slots.LockOf(iHandle), FALSE);
        if (RunStart(*slots.MemberOf(iHandle), pStartParam)) {
            slots.Publish(iHandle);
            return iHandle;
        }
        slots.Withdraw(iHandle);
    }
    const DWORD dwError = CoreBase_GetLastError();
    slots.Dispose(iHandle, false);
    return FailHandle(dwError);
}

}  // namespace

CMemberMgrBase::CMemberMgrBase(DWORD dwTotalNum) : m_pPrivate(new (std::nothrow) CMemberMgrBasePrivate(dwTotalNum))
{
    if (!m_pPrivate) {
        Fail(kErrResource, "CMemberMgrBase::CMemberMgrBase, New CMemberMgrBasePrivate Failed, uiTotalNum[%d]",
             dwTotalNum);
        Utils_Assert();
    }
}

CMemberMgrBase::~CMemberMgrBase()
{
    ShutDown();
}

BOOL CMemberMgrBase::CheckResource()
{
    return m_pPrivate && m_pPrivate->IsInit();
}

BOOL CMemberMgrBase::CreateMemoryPool(const MEMBER_POOL_PARAM& param)
{
    return m_pPrivate && m_pPrivate->CreateMemoryPool(param.dwChunkSize, param.nOnceAlloc);
}

int CMemberMgrBase::GetMemoryPoolIndex() const
{
    return m_pPrivate ? m_pPrivate->MemoryPoolIndex() : kHeapPoolIndex;
}

int CMemberMgrBase::AllocIndex2(void* pParam, void* pStartParam)
{
    if (!BeginAllocation()) {
        return FailHandle(kErrResource, "CMemberMgrBase::AllocIndex2, CheckResource Failed");
    }
    const CScopeExit endAllocation([this] { m_pPrivate->AllocationGate().Leave(); });
    if (IsFull()) {
        return FailHandle(kErrTableFull, "CMemberMgrBase::AllocIndex2, IsFull Failed");
    }

    std::unique_ptr<CMemberBase> pMember = NewMember(*this, pParam);
    if (!pMember || !pMember->CMemberBase::CheckResource()) {
        pMember.reset();
        return FailHandle(kErrResource, "CMemberMgrBase::AllocIndex2, NewMemoryObject Failed");
    }
    const int iHandle = Reserve(*this, *m_pPrivate, pMember.get());
    if (iHandle < 0) {
        pMember.reset();
        return FailHandle(kErrResource, "CMemberMgrBase::AllocIndex2, AllocIndex Failed");
    }
    pMember.release();
    return StartMember(*m_pPrivate, iHandle, pStartParam);
}

int CMemberMgrBase::AllocIndex(CMemberBase* pMember)
{
    if (!pMember) {
        return FailHandle(kErrParameter);
    }
    if (!BeginAllocation()) {
        return FailHandle(kErrResource, "CMemberMgrBase::AllocIndex, CheckResource Failed");
    }
    const CScopeExit endAllocation([this] { m_pPrivate->AllocationGate().Leave(); });
    const int iHandle = Reserve(*this, *m_pPrivate, pMember);
    if (iHandle >= 0) {
        m_pPrivate->Publish(iHandle);
    }
    return iHandle;
}

bool CMemberMgrBase::BeginAllocation()
{
    return CheckResource() && CMemberMgrBase::CheckResource() && m_pPrivate->AllocationGate().Enter();
}

BOOL CMemberMgrBase::FreeIndex(int iHandle, BOOL bStop)
{
    if (!CheckResource()) {
        return Fail(kErrResource);
    }
    if (!FindLock(m_pPrivate.get(), iHandle)) {
        return FALSE;
    }
    if (!m_pPrivate->Claim(iHandle)) {
        return Fail(kErrWrongState);
    }
    m_pPrivate->Dispose(iHandle, bStop);
    return TRUE;
}

BOOL CMemberMgrBase::FreeIndexIf(int iHandle, const std::function<bool(CMemberBase&)>& test)
{
    CRWLock* pLock = FindLock(m_pPrivate.get(), iHandle);
    if (!pLock) {
        return FALSE;
    }
    {
        const CRWLockGuard lock(pLock, FALSE);
        CMemberBase* pMember = GetMember(iHandle);
        if (!pMember || !test(*pMember) || !m_pPrivate->Claim(iHandle)) {
            return Fail(kErrWrongState);
        }
    }
    m_pPrivate->Dispose(iHandle, true);
    return TRUE;
}

void CMemberMgrBase::WaitWhileFreeing(int iHandle) const
{
    while (m_pPrivate && m_pPrivate->IsFreeingElsewhere(iHandle)) {
        ZRT_Sleep(1);
    }
}

void CMemberMgrBase::ShutDown()
{
    if (m_pPrivate) {
        m_pPrivate->ShutDown();
    }
}

BOOL CMemberMgrBase::LockMember(int iHandle)
{
    CRWLock* pLock = FindLock(m_pPrivate.get(), iHandle);
    return pLock && (pLock->WriteLock() || Fail(kErrResource));
}

BOOL CMemberMgrBase::TryLockMember(int iHandle)
{
    CRWLock* pLock = FindLockQuietly(m_pPrivate.get(), iHandle);
    return pLock && !m_pPrivate->IsFreeingElsewhere(iHandle) && pLock->TryWriteLock();
}

BOOL CMemberMgrBase::UnlockMember(int iHandle)
{
    CRWLock* pLock = FindLockQuietly(m_pPrivate.get(), iHandle);
    return pLock && pLock->WriteUnlock();
}

BOOL CMemberMgrBase::ReadLockMember(int iHandle)
{
    CRWLock* pLock = FindLock(m_pPrivate.get(), iHandle);
    return pLock && (pLock->ReadLock() || Fail(kErrResource));
}

BOOL CMemberMgrBase::ReadUnlockMember(int iHandle)
{
    CRWLock* pLock = FindLockQuietly(m_pPrivate.get(), iHandle);
    return pLock && pLock->ReadUnlock();
}

CMemberBase* CMemberMgrBase::GetMember(int iHandle) const
{
    return m_pPrivate ? m_pPrivate->MemberOf(iHandle) : nullptr;
}

DWORD CMemberMgrBase::GetTotalNum()
{
    return CheckResource() && m_pPrivate ? m_pPrivate->TotalNum() : 0;
}

DWORD CMemberMgrBase::GetCurrNum()
{
    return CheckResource() && m_pPrivate ? m_pPrivate->CurrNum() : 0;
}

BOOL CMemberMgrBase::IsFull()
{
    if (!CheckResource() || !m_pPrivate) {
        LogError("CMemberMgrBase::IsFull, CheckResource Failed");
        return TRUE;
    }
    const DWORD dwCurrNum = m_pPrivate->CurrNum();
    if (dwCurrNum >= m_pPrivate->TotalNum()) {
        LogError("CMemberMgrBase::IsFull, Full, m_dwCurrNum[%d], m_dwTotalNum[%d]", dwCurrNum, m_pPrivate->TotalNum());
        return TRUE;
    }
    return FALSE;
}

int CMemberMgrBase::GetHandleLimit() const
{
    return m_pPrivate ? m_pPrivate->Window() : 0;
}

}  // namespace Ostrel
