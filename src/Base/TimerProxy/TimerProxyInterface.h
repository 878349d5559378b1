#pragma once

#include "quarn/types.h"

// A timer proxy calls many per-connection callbacks periodically with few threads: every cycle it hands each registered
// slot whose previous call has returned to a thread pool of its own. Cycles are measured with ZRT_GetTimeTick.
namespace Ostrel {

struct TIMER_PROXY_PARAM {
    DWORD dwTotalNum;           // number of slots
    DWORD dwCycleTime;          // in ms; at least 1000 unless the core allows short cycles
    DWORD (*fnGetCycleTime)();  // optional: asked before each pass for the next cycle, which has no floor
    BYTE byThreadNum;           // most callbacks that run at once; 0 means 256
    BYTE bKeepThread;           // 1: the exchange thread stays while no slot is registered
    BYTE byRes[62];
};

struct TIMER_PROXY_MEMBER {
    DWORD dwSessionIndex;  // the slot, below dwTotalNum
    void* pUserData;
    void (*fnDataCallBack)(void* pUserData);
};

// Fails with 17 for a bad slot or record and with 41 for a slot in use. An unknown proxy leaves the last error alone.
BOOL Interim_RigisterTimerProxy(int iProxyID, const TIMER_PROXY_MEMBER* pMember);

// Waits for a running callback of that slot, so the caller must hold no lock that the callback takes. A callback may
// unregister its own slot. No call of the slot starts after this returns.
BOOL Interim_UnRigisterTimerProxy(int iProxyID, DWORD nSessionIndex);

// Calls a registered slot soon, without waiting for the cycle; a call that is running is followed by another. Never
// waits and sets no error: a slot that is free, or a proxy that is gone, is passed over.
void Interim_CallTimerProxySoon(int iProxyID, DWORD nSessionIndex);

}  // namespace Ostrel
