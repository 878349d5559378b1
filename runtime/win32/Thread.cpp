#include "runtime/Thread.h"

#include <process.h>

#include <new>

#include "runtime/Platform.h"
#include "runtime/win32/System.h"

using namespace Runtime;

namespace {

static_assert(ZRT_INVALID_TLS == TLS_OUT_OF_INDEXES && ZRT_INFINITE == INFINITE);

struct THREAD_START {
    ZRT_THREAD_ROUTINE fnRoutine;
    void* pArgument;
};

unsigned __stdcall RunThread(void* pArgument)
{
    const THREAD_START start = *static_cast<THREAD_START*>(pArgument);
    delete static_cast<THREAD_START*>(pArgument);
    RunGuarded("ZRT_THREAD_ROUTINE", [&] { start.fnRoutine(start.pArgument); });
    return 0;
}

}  // namespace

ZRT_HANDLE ZRT_Thread_Create(ZRT_THREAD_ROUTINE fnRoutine, void* pArgument, uint32_t dwStackSize, int32_t bSuspended)
{
    auto* pStart = fnRoutine ? new (std::nothrow) THREAD_START{fnRoutine, pArgument} : nullptr;
    if (!pStart) {
        SetLastError(fnRoutine ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
        return ZRT_INVALID_THREAD;
    }
    const unsigned flags = (dwStackSize ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0) | (bSuspended ? CREATE_SUSPENDED : 0);
    const uintptr_t thread = _beginthreadex(nullptr, dwStackSize, RunThread, pStart, flags, nullptr);
    if (thread == 0) {
        const CSystemErrorKeeper keeper;
        delete pStart;
    }
    return reinterpret_cast<ZRT_HANDLE>(thread);
}

int32_t ZRT_Thread_Resume(ZRT_HANDLE hThread)
{
    return ResultOf(hThread && ResumeThread(hThread) != static_cast<DWORD>(-1));
}

int32_t ZRT_Thread_Wait(ZRT_HANDLE hThread)
{
    if (ZRT_Thread_IsSelf(hThread)) {
        return FailWith(ERROR_POSSIBLE_DEADLOCK);
    }
    return ResultOf(hThread && WaitForSingleObject(hThread, INFINITE) == WAIT_OBJECT_0 && CloseHandle(hThread));
}

int32_t ZRT_Thread_Detach(ZRT_HANDLE hThread)
{
    return ResultOf(hThread && CloseHandle(hThread));
}

bool ZRT_Thread_IsSelf(ZRT_HANDLE hThread)
{
    return hThread && GetThreadId(hThread) == GetCurrentThreadId();
}

uint32_t ZRT_Thread_GetSelfId()
{
    return GetCurrentThreadId();
}

void ZRT_Sleep(uint32_t dwMilliseconds)
{
    Sleep(dwMilliseconds);
}

uint32_t ZRT_ThreadTls_Create()
{
    return TlsAlloc();
}

int32_t ZRT_ThreadTls_SetValue(uint32_t dwSlot, void* pValue)
{
    const CSystemErrorKeeper keeper;
    return ResultOf(dwSlot != ZRT_INVALID_TLS && TlsSetValue(dwSlot, pValue));
}

void* ZRT_ThreadTls_GetValue(uint32_t dwSlot)
{
    const CSystemErrorKeeper keeper;  // TlsGetValue clears it
    return dwSlot == ZRT_INVALID_TLS ? nullptr : TlsGetValue(dwSlot);
}

int32_t ZRT_ThreadTls_Destroy(uint32_t dwSlot)
{
    return ResultOf(dwSlot != ZRT_INVALID_TLS && TlsFree(dwSlot));
}
