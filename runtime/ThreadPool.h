// A pool that runs one routine for every argument posted to it, in order of posting. Workers are started on demand and
// end after an idle time, so an idle pool has no threads. A post wakes the worker that went to sleep last, whose cache
// is the warmest, and hands it the task; so the workers that sleep longest are the ones that end.
#pragma once

#include <cstdint>

#include "runtime/Base.h"

using ZRT_THREADPOOLFLEX_WORK = void (*)(void* pArgument);

// Null for fewer than one thread, a negative stack size or no routine. A stack size of 0 means 1 MB; the least is 64
// KB.
ZRT_HANDLE ZRT_ThreadPoolFlex_Create(int32_t iMaxThreads, uint32_t dwIdleTimeOut, ZRT_THREADPOOLFLEX_WORK fnWork,
                                     int32_t iStackSize);

// -1 when the task will not run: 65535 are queued, the pool is being destroyed, or it has no worker and can start none.
// Never waits for a worker to start. Workers start one at a time: while more tasks wait than idle workers can take,
// each new worker starts the next as it begins.
int32_t ZRT_ThreadPoolFlex_Work(ZRT_HANDLE hPool, void* pArgument);

// Waits for the running tasks and drops the queued ones, whose arguments stay the owner's. Call it once, and not from
// a task of the same pool. Running tasks may still post, and are refused; other threads must not.
int32_t ZRT_ThreadPoolFlex_Destroy(ZRT_HANDLE hPool);
