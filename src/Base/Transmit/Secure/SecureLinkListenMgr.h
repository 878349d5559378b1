#pragma once

#include "src/Base/Transmit/Secure/SecureLinkListenSession.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The handle table of the secure listeners.
class CSecureLinkListenMgr : public CMemberMgrBase {
public:
    explicit CSecureLinkListenMgr(DWORD dwTotalNum) : CMemberMgrBase(dwTotalNum) {}

    CMemberBase* NewMemoryObject(void* pParam) override;

    // The new listener's handle, or -1.
    int Create(SECURE_LISTEN_PARAM* pParam);
    BOOL Destroy(int iSecureListenHandle);
};

}  // namespace Ostrel
