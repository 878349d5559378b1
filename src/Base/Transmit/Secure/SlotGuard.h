#pragma once

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// Holds the read lock of a slot for a scope. Unlike CMemberGuard it tells a lock that failed from a slot that is empty,
// and takes the null of a table that could not be made (41). It is false, with a last error, in all three cases.
template <typename T>
class CSlotGuard {
public:
    CSlotGuard(CMemberMgrBase* pTable, int iHandle) : m_iHandle(iHandle)
    {
        if (!pTable) {
            Fail(kErrResource);
        } else if (pTable->ReadLockMember(iHandle)) {
            m_pLocked = pTable;
            m_pMember = static_cast<T*>(pTable->GetMember(iHandle));
            if (!m_pMember) {
                Fail(kErrWrongState);
            }
        }
    }
    CSlotGuard(const CSlotGuard&) = delete;
    CSlotGuard& operator=(const CSlotGuard&) = delete;
    ~CSlotGuard() { Release(); }

    bool IsLocked() const { return m_pLocked != nullptr; }
    explicit operator bool() const { return m_pMember != nullptr; }
    T* operator->() const { return m_pMember; }

    void Release()
    {
        if (m_pLocked) {
            m_pLocked->ReadUnlockMember(m_iHandle);
        }
        m_pLocked = nullptr;
        m_pMember = nullptr;
    }

private:
    const int m_iHandle;
    CMemberMgrBase* m_pLocked = nullptr;
    T* m_pMember = nullptr;
};

}  // namespace Ostrel
