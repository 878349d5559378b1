#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/Utils/Gate.h"
#include "src/Base/Utils/MemberBase.h"
#include "src/Base/Utils/RWLock.h"

namespace Ostrel {

// The slots of a handle table and the steps of their life: free, starting, live, freeing and free again. While it is
// starting or freeing a slot belongs to one thread, which alone sees its member and moves it on.
class CMemberMgrBasePrivate {
public:
    explicit CMemberMgrBasePrivate(DWORD dwTotalNum);
    CMemberMgrBasePrivate(const CMemberMgrBasePrivate&) = delete;
    CMemberMgrBasePrivate& operator=(const CMemberMgrBasePrivate&) = delete;
    ~CMemberMgrBasePrivate();

    bool IsInit() const { return m_bInit; }
    DWORD TotalNum() const { return m_dwTotalNum; }
    DWORD CurrNum() const { return m_dwCurrNum; }
    int Window() const { return static_cast<int>(m_dwWindow.load()); }
    bool Contains(int iHandle) const { return iHandle >= 0 && static_cast<DWORD>(iHandle) < m_dwTotalNum; }

    bool CreateMemoryPool(DWORD dwChunkSize, int nOnceAlloc);
    int MemoryPoolIndex() const { return m_iMemPoolIndex; }

    // Closed by ShutDown.
    CGate& AllocationGate() { return m_allocationGate; }

    // These three take any handle. The lock is null for a slot that was never used.
    CRWLock* LockOf(int iHandle) const
    {
        return m_bInit && Contains(iHandle) && m_pbMemberLock[iHandle] ? m_pMemberLock[iHandle].get() : nullptr;
    }
    CMemberBase* MemberOf(int iHandle) const;
    bool IsFreeingElsewhere(int iHandle) const;

    // Free to starting; -1 when no slot can be had.
    int Reserve(CMemberBase* pMember);

    // Starting to live.
    void Publish(int iHandle);

    // Starting to freeing.
    void Withdraw(int iHandle);

    // Live to freeing, after waiting for another thread's start. False in any other state.
    bool Claim(int iHandle);

    // Freeing to free: waits for the holders of the slot's lock, then stops and deletes the member without it.
    void Dispose(int iHandle, bool bStop);

    void ShutDown();

private:
    enum class SlotState { kFree, kStarting, kLive, kFreeing };

    struct SLOT {
        std::atomic<CMemberBase*> pMember{nullptr};
        std::atomic<SlotState> state{SlotState::kFree};
        std::atomic<uint32_t> dwOwnerThread{0};  // 0 unless starting or freeing
    };

    static constexpr DWORD kWindowStep = 16;

    bool AllocMemory();
    int FindFreeSlot();
    bool CreateLock(int iHandle);
    bool IsEmpty();

    const DWORD m_dwTotalNum;
    bool m_bInit = false;
    int m_iMemPoolIndex = kHeapPoolIndex;
    CGate m_allocationGate;

    // Guards the cursor, the making of slot locks, and writes to the window and the count, which covers every slot
    // that is not free. No other lock is taken under it.
    CRuntimeMutex m_mutex;
    DWORD m_dwCursor = 0;
    std::atomic<DWORD> m_dwWindow;
    std::atomic<DWORD> m_dwCurrNum{0};

    std::unique_ptr<SLOT[]> m_pMember;
    std::unique_ptr<std::unique_ptr<CRWLock>[]> m_pMemberLock;
    std::unique_ptr<std::atomic<bool>[]> m_pbMemberLock;  // publishes a slot's lock, which then stays
};

}  // namespace Ostrel
