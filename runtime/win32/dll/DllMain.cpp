// What only the DLL contains: its entry point, and the thread primitives that the compiler's libraries call.
//
// MinGW's own thread library cannot be unloaded cleanly. Linked into a DLL, it leaves behind a thread-local index, and
// two handles for every thread of the host that called in. These few functions map std::mutex, std::condition_variable,
// std::call_once and thread_local onto objects of the system that need no cleaning up. Using any more of that library
// draws it in again, and the link fails with duplicate symbols.
//
// No mutex here is re-entrant: use CRuntimeMutex, not std::recursive_mutex.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "runtime/Platform.h"
#include "runtime/win32/System.h"

namespace __gnu_cxx {
void __freeres();  // frees the reserve for exceptions
}

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
constexpr int64_t kNanosecondsPerMillisecond = 1000000;

std::atomic<DWORD> s_keys[8];
std::atomic<size_t> s_keyCount{0};
bool s_bUnloading = false;

// The static initialisers are small negative numbers, which is no state of a slim lock or condition variable.
template <typename Native>
Native* Adopt(intptr_t* pObject)
{
    static_assert(sizeof(Native) == sizeof(intptr_t));
    intptr_t value = __atomic_load_n(pObject, __ATOMIC_ACQUIRE);
    if (value < 0 && value >= GENERIC_RECURSIVE_INITIALIZER) {
        __atomic_compare_exchange_n(pObject, &value, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    }
    return reinterpret_cast<Native*>(pObject);
}

int Wait(pthread_cond_t* pCondition, pthread_mutex_t* pMutex, DWORD dwMilliseconds)
{
    const CSystemErrorKeeper keeper;
    const BOOL bWoken =
        SleepConditionVariableSRW(Adopt<CONDITION_VARIABLE>(pCondition), Adopt<SRWLOCK>(pMutex), dwMilliseconds, 0);
    return bWoken ? 0 : ETIMEDOUT;
}

// Registered before any static object is built, so it runs after their destructors, which may still make a key.
__attribute__((constructor(101))) void RegisterCleanUp()
{
    std::atexit([] {
        if (s_bUnloading) {
            for (size_t i = 0; i < s_keyCount; ++i) {
                pthread_key_delete(s_keys[i]);
            }
            __gnu_cxx::__freeres();
        }
    });
}

}  // namespace

extern "C" {

// pReserved is set when the process is ending, and its other threads were killed wherever they stood.
BOOL WINAPI DllMain(HINSTANCE /*hModule*/, DWORD dwReason, void* pReserved)
{
    if (dwReason == DLL_PROCESS_DETACH && !pReserved) {
        Runtime::RunUnloadRoutine();
        s_bUnloading = true;
    }
    return TRUE;
}

int clock_gettime(clockid_t clock, timespec* pTime)
{
    if (clock == CLOCK_REALTIME) {
        const int64_t i64Microseconds = Runtime::SystemTimeNow();
        *pTime = {i64Microseconds / 1000000, static_cast<long>(i64Microseconds % 1000000 * 1000)};
        return 0;
    }
    LARGE_INTEGER count;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    *pTime = {count.QuadPart / frequency.QuadPart,
              static_cast<long>(count.QuadPart % frequency.QuadPart * kNanosecondsPerSecond / frequency.QuadPart)};
    return 0;
}

int pthread_mutex_init(pthread_mutex_t* pMutex, const pthread_mutexattr_t* /*pAttributes*/)
{
    *pMutex = 0;
    return 0;
}

int pthread_mutex_destroy(pthread_mutex_t* /*pMutex*/)
{
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* pMutex)
{
    AcquireSRWLockExclusive(Adopt<SRWLOCK>(pMutex));
    return 0;
}

int pthread_mutex_trylock(pthread_mutex_t* pMutex)
{
    return TryAcquireSRWLockExclusive(Adopt<SRWLOCK>(pMutex)) ? 0 : EBUSY;
}

int pthread_mutex_unlock(pthread_mutex_t* pMutex)
{
    ReleaseSRWLockExclusive(Adopt<SRWLOCK>(pMutex));
    return 0;
}

int pthread_cond_destroy(pthread_cond_t* /*pCondition*/)
{
    return 0;
}

int pthread_cond_signal(pthread_cond_t* pCondition)
{
    WakeConditionVariable(Adopt<CONDITION_VARIABLE>(pCondition));
    return 0;
}

int pthread_cond_broadcast(pthread_cond_t* pCondition)
{
    WakeAllConditionVariable(Adopt<CONDITION_VARIABLE>(pCondition));
    return 0;
}

int pthread_cond_wait(pthread_cond_t* pCondition, pthread_mutex_t* pMutex)
{
    return Wait(pCondition, pMutex, INFINITE);
}

int pthread_cond_timedwait(pthread_cond_t* pCondition, pthread_mutex_t* pMutex, const timespec* pDeadline)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t i64Left =
        (pDeadline->tv_sec - now.tv_sec) * 1000 + (pDeadline->tv_nsec - now.tv_nsec) / kNanosecondsPerMillisecond + 1;
    return Wait(pCondition, pMutex, static_cast<DWORD>(std::clamp<int64_t>(i64Left, 0, INFINITE - 1)));
}

int pthread_once(pthread_once_t* pOnce, void (*fnRoutine)())
{
    enum : pthread_once_t { kNotRun = PTHREAD_ONCE_INIT, kRunning, kDone };
    while (__atomic_load_n(pOnce, __ATOMIC_ACQUIRE) != kDone) {
        if (InterlockedCompareExchange(pOnce, kRunning, kNotRun) != kNotRun) {
            Sleep(1);
            continue;
        }
        try {
            fnRoutine();
        } catch (...) {
            InterlockedExchange(pOnce, kNotRun);
            throw;
        }
        InterlockedExchange(pOnce, kDone);
    }
    return 0;
}

// Fibre-local slots are the ones with destructors. Freeing a slot runs that for every thread's value.
int pthread_key_create(pthread_key_t* pKey, void (*fnDestructor)(void*))
{
    const DWORD dwSlot = s_keyCount < std::size(s_keys) ? FlsAlloc(fnDestructor) : FLS_OUT_OF_INDEXES;
    if (dwSlot == FLS_OUT_OF_INDEXES) {
        return EAGAIN;
    }
    s_keys[s_keyCount++] = *pKey = dwSlot;
    return 0;
}

int pthread_key_delete(pthread_key_t key)
{
    for (size_t i = 0; i < s_keyCount; ++i) {
        if (DWORD dwSlot = key;
            key != FLS_OUT_OF_INDEXES && s_keys[i].compare_exchange_strong(dwSlot, FLS_OUT_OF_INDEXES)) {
            FlsFree(key);
        }
    }
    return 0;
}

void* pthread_getspecific(pthread_key_t key)
{
    const CSystemErrorKeeper keeper;
    return FlsGetValue(key);
}

int pthread_setspecific(pthread_key_t key, const void* pValue)
{
    const CSystemErrorKeeper keeper;
    return FlsSetValue(key, const_cast<void*>(pValue)) ? 0 : EINVAL;
}

}  // extern "C"
