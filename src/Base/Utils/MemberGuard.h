#pragma once

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

enum class MemberLock { kRead, kWrite };

// Looks a member up and holds its slot's lock for a scope:
//
//     CMemberGuard<CClient> client(*this, iHandle, MemberLock::kWrite);
//     if (!client) {
//         return FALSE;
//     }
//
// It is false, and holds nothing, when the lock cannot be had (the table's error) or when the slot is free or its
// member is marked closing (12). The member must be a T.
template <typename T = CMemberBase>
class CMemberGuard {
public:
    CMemberGuard(CMemberMgrBase& table, int iHandle, MemberLock mode = MemberLock::kRead)
        : m_table(table), m_iHandle(iHandle), m_mode(mode)
    {
        if (!(mode == MemberLock::kRead ? table.ReadLockMember(iHandle) : table.LockMember(iHandle))) {
            return;
        }
        CMemberBase* pMember = table.GetMember(iHandle);
        if (!pMember || pMember->IsClosing()) {
            Unlock();
            Fail(kErrWrongState);
            return;
        }
        m_pMember = static_cast<T*>(pMember);
    }
    CMemberGuard(const CMemberGuard&) = delete;
    CMemberGuard& operator=(const CMemberGuard&) = delete;
    ~CMemberGuard() { Release(); }

    explicit operator bool() const { return m_pMember != nullptr; }
    T* Get() const { return m_pMember; }
    T* operator->() const { return m_pMember; }
    T& operator*() const { return *m_pMember; }

    // Gives the lock back before the scope ends.
    void Release()
    {
        if (m_pMember) {
            m_pMember = nullptr;
            Unlock();
        }
    }

private:
    void Unlock()
    {
        if (m_mode == MemberLock::kRead) {
            m_table.ReadUnlockMember(m_iHandle);
        } else {
            m_table.UnlockMember(m_iHandle);
        }
    }

    CMemberMgrBase& m_table;
    const int m_iHandle;
    const MemberLock m_mode;
    T* m_pMember = nullptr;
};

}  // namespace Ostrel
