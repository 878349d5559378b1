#pragma once

#include "quarn/types.h"
#include "src/Base/TimerProxy/TimerProxyInterface.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The handle table of the timer proxies. A proxy's identifier is its handle.
class CTimerProxyMgr : public CMemberMgrBase {
public:
    using CMemberMgrBase::CMemberMgrBase;

    CMemberBase* NewMemoryObject(void* pTotalNum) override;

    // -1 with 17 (no record), 41 or 46.
    int CreateProxy(const TIMER_PROXY_PARAM* pParam);

    // Waits for the running callbacks and drops the queued ones, unless another thread is at it already. Not to be
    // called from a callback of that proxy.
    void DestoryProxy(int iProxyID);
};

// The core's start creates the manager and its release destroys it, with the proxies that are left. Null on failure.
CTimerProxyMgr* GetTimerProxyMgr();
void DestroyTimerProxyMgr();

}  // namespace Ostrel
