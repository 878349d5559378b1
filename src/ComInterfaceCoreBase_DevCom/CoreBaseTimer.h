#pragma once

#include "quarn/types.h"
#include "src/Base/TimerProxy/TimerProxyInterface.h"

// The facade's timer-proxy calls. Each fails with 3 unless the core is running.
namespace Ostrel {

// Returns the proxy's identifier, or -1 with 41 (no resources) or 46 (256 proxies exist).
int CoreBase_CreateTimerProxy(const TIMER_PROXY_PARAM* pParam);

// Waits for the running callbacks and drops the queued ones. Not to be called from a callback of that proxy.
void CoreBase_DestroyTimerProxy(int iProxyID);

BOOL CoreBase_RigisterTimerProxy(int iProxyID, const TIMER_PROXY_MEMBER* pMember);
BOOL CoreBase_UnRigisterTimerProxy(int iProxyID, DWORD nSessionIndex);
void CoreBase_CallTimerProxySoon(int iProxyID, DWORD nSessionIndex);

}  // namespace Ostrel
