#include "src/Base/Utils/MemberMgrBasePrivate.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>

#include "runtime/Thread.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

template <typename T>
bool NewZeroed(std::unique_ptr<T[]>& pArray, DWORD dwCount)
{
    pArray.reset(new (std::nothrow) T[dwCount]());
    return pArray != nullptr;
}

}  // namespace

CMemberMgrBasePrivate::CMemberMgrBasePrivate(DWORD dwTotalNum)
    : m_dwTotalNum(dwTotalNum), m_dwWindow(std::min(dwTotalNum, kWindowStep))
{
    m_bInit = AllocMemory() && m_mutex.IsValid();
}

CMemberMgrBasePrivate::~CMemberMgrBasePrivate()
{
    if (m_iMemPoolIndex < 0) {
        return;
    }
    if (CMemoryMgr* pMemoryMgr = GetMemoryMgr()) {
        pMemoryMgr->ReleaseMemoryPool(m_iMemPoolIndex);
    }
}

bool CMemberMgrBasePrivate::AllocMemory()
{
    if (!NewZeroed(m_pMember, m_dwTotalNum)) {
        return Fail(kErrResource, "CMemberMgrBasePrivate::AllocMemory, New m_pMember Failed, m_dwTotalNum[%d]",
                    m_dwTotalNum);
    }
    if (!NewZeroed(m_pMemberLock, m_dwTotalNum)) {
        return Fail(kErrResource, "CMemberMgrBasePrivate::AllocMemory, New m_pMemberLock Failed, m_dwTotalNum[%d]",
                    m_dwTotalNum);
    }
    if (!NewZeroed(m_pbMemberLock, m_dwTotalNum)) {
        return Fail(kErrResource, "CMemberMgrBasePrivate::AllocMemory, New m_pbMemberLock Failed, m_dwTotalNum[%d]",
                    m_dwTotalNum);
    }
    return true;
}

bool CMemberMgrBasePrivate::CreateMemoryPool(DWORD dwChunkSize, int nOnceAlloc)
{
    if (dwChunkSize == 0) {
        return true;
    }
    if (CMemoryMgr* pMemoryMgr = GetMemoryMgr()) {
        m_iMemPoolIndex = pMemoryMgr->CreateMemoryPoolByParam({dwChunkSize, nOnceAlloc, m_dwTotalNum, FALSE});
    }
    return m_iMemPoolIndex >= 0;
}

CMemberBase* CMemberMgrBasePrivate::MemberOf(int iHandle) const
{
    if (!m_bInit || !Contains(iHandle)) {
        return nullptr;
    }
    const SLOT& slot = m_pMember[iHandle];
    const SlotState state = slot.state;
    const bool bVisible =
        state == SlotState::kLive || (state != SlotState::kFree && slot.dwOwnerThread == ZRT_Thread_GetSelfId());
    return bVisible ? slot.pMember.load() : nullptr;
}

bool CMemberMgrBasePrivate::IsFreeingElsewhere(int iHandle) const
{
    return m_bInit && Contains(iHandle) && m_pMember[iHandle].state == SlotState::kFreeing &&
           m_pMember[iHandle].dwOwnerThread != ZRT_Thread_GetSelfId();
}

// The cursor goes round inside the window, which grows only when all of it is taken. Small tables stay dense that way,
// and a freed handle rests until the cursor comes by again.
int CMemberMgrBasePrivate::FindFreeSlot()
{
    if (m_dwCurrNum >= m_dwTotalNum) {
        return SDK_INVALID_ID;
    }
    for (;;) {
        const DWORD dwSlot = m_dwCursor++;
        if (m_dwCursor == m_dwWindow) {
            if (m_dwCurrNum < m_dwWindow) {
                m_dwCursor = 0;
            } else {
                m_dwWindow = std::min(m_dwWindow + kWindowStep, m_dwTotalNum);
            }
        }
        if (m_pMember[dwSlot].state == SlotState::kFree) {
            return static_cast<int>(dwSlot);
        }
    }
}

bool CMemberMgrBasePrivate::CreateLock(int iHandle)
{
    if (m_pbMemberLock[iHandle]) {
        return true;
    }
    std::unique_ptr<CRWLock> pLock(new (std::nothrow) CRWLock);
    if (!pLock || !pLock->IsValid()) {
        return false;
    }
    m_pMemberLock[iHandle] = std::move(pLock);
    m_pbMemberLock[iHandle] = true;
    return true;
}

int CMemberMgrBasePrivate::Reserve(CMemberBase* pMember)
{
    std::unique_lock lock(m_mutex);
    const int iHandle = FindFreeSlot();
    if (iHandle < 0) {
        lock.unlock();
        return FailHandle(kErrTableFull, "[%d]CMemberMgrBase::AllocIndex, Failed, m_dwTotalNum[%d], m_dwCurrNum[%d]",
                          m_iMemPoolIndex, m_dwTotalNum, CurrNum());
    }
    if (!CreateLock(iHandle)) {
        return FailHandle(kErrResource);
    }

    pMember->SetIndex(iHandle);
    SLOT& slot = m_pMember[iHandle];
    slot.pMember = pMember;
    slot.dwOwnerThread = ZRT_Thread_GetSelfId();
    slot.state = SlotState::kStarting;
    ++m_dwCurrNum;
    return iHandle;
}

void CMemberMgrBasePrivate::Publish(int iHandle)
{
    m_pMember[iHandle].dwOwnerThread = 0;
    m_pMember[iHandle].state = SlotState::kLive;
}

void CMemberMgrBasePrivate::Withdraw(int iHandle)
{
    m_pMember[iHandle].state = SlotState::kFreeing;
}

bool CMemberMgrBasePrivate::Claim(int iHandle)
{
    SLOT& slot = m_pMember[iHandle];
    SlotState state = SlotState::kLive;
    while (!slot.state.compare_exchange_strong(state, SlotState::kFreeing)) {
        if (state != SlotState::kStarting || slot.dwOwnerThread == ZRT_Thread_GetSelfId()) {
            return false;
        }
        ZRT_Sleep(1);
        state = SlotState::kLive;
    }
    slot.dwOwnerThread = ZRT_Thread_GetSelfId();
    return true;
}

void CMemberMgrBasePrivate::Dispose(int iHandle, bool bStop)
{
    SLOT& slot = m_pMember[iHandle];
    CMemberBase* pMember = slot.pMember;
    pMember->MarkClosing();
    {
        // Whoever gets the lock after this finds no member.
        const CRWLockGuard lastHoldersGone(LockOf(iHandle), FALSE);
    }

    try {
        if (bStop) {
            pMember->Stop();
        }
    } catch (const std::exception&) {
        Utils_Assert();
    }
    slot.pMember = nullptr;
    delete pMember;

    const std::lock_guard lock(m_mutex);
    slot.dwOwnerThread = 0;
    slot.state = SlotState::kFree;
    --m_dwCurrNum;
}

// Asked under the mutex, so that the thread which freed the last member has left the table.
bool CMemberMgrBasePrivate::IsEmpty()
{
    const std::lock_guard lock(m_mutex);
    return m_dwCurrNum == 0;
}

void CMemberMgrBasePrivate::ShutDown()
{
    if (!m_bInit) {
        return;
    }
    m_allocationGate.CloseAndDrain();
    for (int iHandle = 0; iHandle < Window(); ++iHandle) {
        if (Claim(iHandle)) {
            Dispose(iHandle, true);
        }
    }
    while (!IsEmpty()) {
        ZRT_Sleep(1);
    }
}

}  // namespace Ostrel
