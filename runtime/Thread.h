// Threads, thread-local storage and atomic counters.
#pragma once

#include <cstdint>

#include "runtime/Base.h"

using ZRT_THREAD_ROUTINE = uint32_t (*)(void* pArgument);

constexpr ZRT_HANDLE ZRT_INVALID_THREAD = nullptr;
constexpr uint32_t ZRT_INVALID_TLS = 0xFFFFFFFF;

// The stack that nearly every thread of the library asks for.
constexpr uint32_t ZRT_SMALL_STACK = 0x20000;

// The stack size is a minimum; 0 takes the system's default. The handle goes to ZRT_Thread_Wait or ZRT_Thread_Detach
// exactly once. A std::exception that leaves the routine ends the thread, not the process.
ZRT_HANDLE ZRT_Thread_Create(ZRT_THREAD_ROUTINE fnRoutine, void* pArgument, uint32_t dwStackSize,
                             int32_t bSuspended = 0);

// Lets a thread run that was created suspended.
int32_t ZRT_Thread_Resume(ZRT_HANDLE hThread);

// Waits for the thread's end and closes the handle. Fails, leaving the handle open, when a thread waits for itself.
int32_t ZRT_Thread_Wait(ZRT_HANDLE hThread);

// Closes the handle and lets the thread run on.
int32_t ZRT_Thread_Detach(ZRT_HANDLE hThread);

bool ZRT_Thread_IsSelf(ZRT_HANDLE hThread);

// Never 0.
uint32_t ZRT_Thread_GetSelfId();

// Keeps the system error.
void ZRT_Sleep(uint32_t dwMilliseconds);

// Returns a slot whose value is null on every thread, or ZRT_INVALID_TLS. Getting and setting keep the system error.
uint32_t ZRT_ThreadTls_Create();
int32_t ZRT_ThreadTls_SetValue(uint32_t dwSlot, void* pValue);
void* ZRT_ThreadTls_GetValue(uint32_t dwSlot);
int32_t ZRT_ThreadTls_Destroy(uint32_t dwSlot);

// Each is a full barrier. The exchange returns the previous value.
void ZRT_AtomicInc(uint32_t* pValue);
void ZRT_AtomicDec(uint32_t* pValue);
uint32_t ZRT_AtomicExchange(uint32_t* pValue, int32_t iNew);
