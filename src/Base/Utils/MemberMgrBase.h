#pragma once

#include <functional>
#include <memory>

#include "quarn/types.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

struct MEMBER_POOL_PARAM {
    DWORD dwChunkSize;  // sizeof the largest member class
    int nOnceAlloc;     // members that the pool grows by
};

class CMemberMgrBasePrivate;

// A handle table of fixed capacity, which owns its members. A handle is a slot index; handles are given out round-robin
// so that a freed one does not come back at once. Each slot has a CRWLock, under which its member is used: take it
// with CMemberGuard. Any thread may call any operation.
class QUARN_API CMemberMgrBase {
public:
    explicit CMemberMgrBase(DWORD dwTotalNum);
    CMemberMgrBase(const CMemberMgrBase&) = delete;
    CMemberMgrBase& operator=(const CMemberMgrBase&) = delete;
    virtual ~CMemberMgrBase();  // runs ShutDown

    virtual BOOL CheckResource();

    // Constructs the member for pParam, as a rule with `new (GetMemoryPoolIndex()) T`; null on failure.
    virtual CMemberBase* NewMemoryObject(void* pParam) = 0;

    // Gives the table a pool with room for as many members as it has slots. For the manager's constructor.
    BOOL CreateMemoryPool(const MEMBER_POOL_PARAM& param);
    int GetMemoryPoolIndex() const;

    // Creates a member with NewMemoryObject(pParam), runs its Start(pStartParam) and returns its handle. No other
    // thread reaches the member unless Start succeeded. -1 with 46 (full), 41, or the error that Start left.
    int AllocIndex2(void* pParam, void* pStartParam);

    // Puts a member that needs no Start into a slot. The table owns it only on success.
    int AllocIndex(CMemberBase* pMember);

    // Takes the member out of reach, waits for the threads that hold its lock, runs its Stop (bStop) and deletes it.
    // From the first step on every other thread's lookup fails at once with 12, and neither Stop nor the destructor
    // runs under the slot's lock: both may join threads and wait for callbacks that use the handle. The handle is
    // not given out again before the member is gone.
    //
    // Do not call it while holding the slot's lock. FALSE with 17 (outside the table), 41, or 12: the table is empty,
    // the slot is free, or another thread is freeing it, which this call does not wait for.
    BOOL FreeIndex(int iHandle, BOOL bStop);

    // FreeIndex with Stop, provided that the member passes the test, which runs under the slot's write lock; else 12.
    // For picking members by a property while handles are being reused.
    BOOL FreeIndexIf(int iHandle, const std::function<bool(CMemberBase&)>& test);

    // Returns once no other thread is in the middle of freeing the slot's member.
    void WaitWhileFreeing(int iHandle) const;

    // Refuses new members from now on (41), stops and deletes every member, and waits for those that other threads are
    // starting or freeing. A manager whose members rely on its own fields calls this first in its destructor.
    void ShutDown();

    // The bare slot locks. A free slot can be locked, so check GetMember. FALSE with 12 (the table is empty, the slot
    // was never used or is being freed), 17 or 41; TryLockMember and the unlocks set no error for a bad handle.
    BOOL LockMember(int iHandle);
    BOOL TryLockMember(int iHandle);
    BOOL UnlockMember(int iHandle);
    BOOL ReadLockMember(int iHandle);
    BOOL ReadUnlockMember(int iHandle);

    // Takes no lock. A member that is being started or freed is seen only by the thread that does so.
    CMemberBase* GetMember(int iHandle) const;

    DWORD GetTotalNum();
    DWORD GetCurrNum();
    BOOL IsFull();

    // No handle at or above this was ever given out: the bound for a walk over the members.
    int GetHandleLimit() const;

private:
    bool BeginAllocation();

    std::unique_ptr<CMemberMgrBasePrivate> m_pPrivate;
};

}  // namespace Ostrel
