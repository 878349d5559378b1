#pragma once

#include "src/Base/Transmit/Secure/SecureServerLinkSession.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The handle table of the sessions of all secure listeners. Only a session's listener creates and destroys it.
class CSecureServerLinkMgr : public CMemberMgrBase {
public:
    explicit CSecureServerLinkMgr(DWORD dwTotalNum);

    BOOL CheckResource() override;
    CMemberBase* NewMemoryObject(void* pParam) override;
    void GetMemPoolParam(MEMBER_POOL_PARAM& param) const;

    // The new session's handle, or -1.
    int Create(SECURE_SESSION_PARAM* pLinkParam);

    // Waits for the session's running callback and sends.
    BOOL Destroy(int iSecureHandle) { return FreeIndex(iSecureHandle, TRUE); }

    // A message for a session that is being destroyed is dropped, and counts as handled.
    ENUM_PROCDATA_STATUS InputData(int iSecureHandle, const SECURE_PEER_MSG* pMsg);

private:
    BOOL m_bInitSucc = FALSE;
};

}  // namespace Ostrel
