#pragma once

#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The one handle table of every reliable-UDP object: endpoints, sessions and links.
class CKRUDPLinkMgr : public CMemberMgrBase {
public:
    explicit CKRUDPLinkMgr(DWORD dwTotalNum);
    ~CKRUDPLinkMgr() override;

    // pParam is a KRUDP_LINK_NEW.
    CMemberBase* NewMemoryObject(void* pParam) override;
    virtual void GetMemPoolParam(MEMBER_POOL_PARAM& param);

    // The new object's handle, or -1.
    int Create(KRUDP_LINK_NEW* pCond);

    // Waits for the threads that use the object, so the caller must not hold a CRWGuard of it.
    BOOL Destroy(int iKRUDPHandle);

private:
    bool CreatePools(DWORD dwTotalNum);
    void ReleaseEndpointPool();
    CMemberBase* NewObject(const KRUDP_LINK_NEW& cond);

    int m_nClassKRUdpCommandMemPoolIndex = kHeapPoolIndex;  // endpoints are far larger than the other members
};

// Made on first use and valid until the core's last Fini; null when it cannot be made.
CKRUDPLinkMgr* GetKRUDPLinkMgr();

constexpr bool IsKRUDPHandle(int iHandle)
{
    return iHandle >= 0 && iHandle < kKRUDPMaxHandles;
}

}  // namespace Ostrel
