#pragma once

#include <optional>

#include "src/Base/Transmit/KRUDP/KRUDPLinkMgr.h"
#include "src/Base/Transmit/KRUDP/KRUdpBase.h"
#include "src/Base/Utils/MemberGuard.h"

namespace Ostrel {

// Keeps a reliable-UDP object alive for a scope by holding its slot's lock. Without an object it holds nothing, and the
// last error says why.
class CRWGuard {
public:
    explicit CRWGuard(int iKRUDPHandle, MemberLock mode = MemberLock::kRead)
    {
        if (CKRUDPLinkMgr* pMgr = GetKRUDPLinkMgr()) {
            m_member.emplace(*pMgr, iKRUDPHandle, mode);
        } else {
            Fail(kErrResource);
        }
    }

    bool IsLocked() const { return m_member && *m_member; }

    // Null when there is no object, or one of another kind.
    template <typename T = CKRUdpBase>
    T* As() const
    {
        return IsLocked() ? dynamic_cast<T*>(m_member->Get()) : nullptr;
    }

    // The same, and null unless the object belongs to that endpoint or father link. Handles come from the wire and are
    // reused, so a number alone proves nothing.
    template <typename T = CKRUdpBase>
    T* ChildOf(int iFatherHandle) const
    {
        T* pObject = As<T>();
        return pObject && iFatherHandle != SDK_INVALID_ID && pObject->GetFatherLink() == iFatherHandle ? pObject
                                                                                                       : nullptr;
    }

private:
    std::optional<CMemberGuard<>> m_member;
};

}  // namespace Ostrel
