/*
 * Runs threads, sleeps and thread-local slots on top of pthreads. A thread handle points to a
 * THREAD that the handle and the running thread own jointly. The new thread first waits on the
 * semaphore in it, which starts at one for a normal start and at zero for a suspended one, until
 * ZRT_Thread_Resume posts it. ZRT_Thread_Wait and ZRT_Thread_Detach both end in CloseThread, which
 * gives up the handle's share, so once either has succeeded the handle must not be used again.
 */
#include "runtime/Thread.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <ctime>
#include <new>

#include "runtime/Platform.h"
#include "runtime/Sanitizers.h"
#include "runtime/posix/System.h"

using namespace Runtime;

namespace {

// The C library takes the process's thread-local data out of each stack, and its resolver and printf put far more on
// the stack than Windows's. Pages that are never touched cost nothing.
#ifdef ZRT_SANITIZER
constexpr size_t kStackHeadroom = 0x200000;
#else
constexpr size_t kStackHeadroom = 0x60000;
#endif

// What a handle points to.
struct THREAD {
    THREAD(ZRT_THREAD_ROUTINE fnRun, void* pRunArgument, bool bSuspended) : fnRoutine(fnRun), pArgument(pRunArgument)
    {
        sem_init(&resumed, 0, bSuspended ? 0 : 1);
    }
    THREAD(const THREAD&) = delete;
    THREAD& operator=(const THREAD&) = delete;
    ~THREAD() { sem_destroy(&resumed); }

    // Whichever owner comes last deletes the object, so neither may touch it after its own call.
    void Release()
    {
        if (--iOwners == 0) {
            delete this;
        }
    }

    const ZRT_THREAD_ROUTINE fnRoutine;
    void* const pArgument;
    pthread_t id{};
    sem_t resumed;
    std::atomic<int> iOwners{2};  // the handle and the thread
};

void* RunThread(void* pArgument)
{
    auto* pThread = static_cast<THREAD*>(pArgument);
    // A signal can interrupt the wait; without the retry a suspended thread would then start
    // before it was resumed.
    RetryInterrupted([&] { return sem_wait(&pThread->resumed); });
    RunGuarded("ZRT_THREAD_ROUTINE", [&] { pThread->fnRoutine(pThread->pArgument); });
    pThread->Release();
    return nullptr;
}

int Launch(THREAD& thread, uint32_t dwStackSize)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (dwStackSize != 0) {
        // A request of 0x10000 becomes 0x70000 in a build without a sanitizer. Zero never gets
        // here and keeps the system's default size.
        pthread_attr_setstacksize(&attributes, dwStackSize + kStackHeadroom);
    }
    const int iError = pthread_create(&thread.id, &attributes, RunThread, &thread);
    pthread_attr_destroy(&attributes);
    return iError;
}

template <typename Close>
int32_t CloseThread(ZRT_HANDLE hThread, Close close)
{
    auto* pThread = static_cast<THREAD*>(hThread);
    // A failed join or detach keeps the handle's share, so the handle stays valid.
    if (!pThread || ResultOf(close(pThread->id)) != 0) {
        return -1;
    }
    pThread->Release();
    return 0;
}

}  // namespace

ZRT_HANDLE ZRT_Thread_Create(ZRT_THREAD_ROUTINE fnRoutine, void* pArgument, uint32_t dwStackSize, int32_t bSuspended)
{
    auto* pThread = fnRoutine ? new (std::nothrow) THREAD(fnRoutine, pArgument, bSuspended != 0) : nullptr;
    if (!pThread) {
        errno = fnRoutine ? ENOMEM : EINVAL;
        return ZRT_INVALID_THREAD;
    }
    if (const int iError = Launch(*pThread, dwStackSize); iError != 0) {
        // No thread is running to give up the second share, so Release would leave the object
        // behind.
        delete pThread;
        errno = iError == EAGAIN ? ENOMEM : iError;  // which would read as "would block"
        return ZRT_INVALID_THREAD;
    }
    return pThread;
}

int32_t ZRT_Thread_Resume(ZRT_HANDLE hThread)
{
    return hThread ? sem_post(&static_cast<THREAD*>(hThread)->resumed) : -1;
}

int32_t ZRT_Thread_Wait(ZRT_HANDLE hThread)
{
    // A thread that waits for itself gets EDEADLK and keeps its handle.
    return CloseThread(hThread,
                       [&](pthread_t id) { return ZRT_Thread_IsSelf(hThread) ? EDEADLK : pthread_join(id, nullptr); });
}

int32_t ZRT_Thread_Detach(ZRT_HANDLE hThread)
{
    return CloseThread(hThread, pthread_detach);
}

bool ZRT_Thread_IsSelf(ZRT_HANDLE hThread)
{
    return hThread && pthread_equal(static_cast<THREAD*>(hThread)->id, pthread_self());
}

uint32_t ZRT_Thread_GetSelfId()
{
    thread_local const auto dwId = static_cast<uint32_t>(gettid());
    return dwId;
}

void ZRT_Sleep(uint32_t dwMilliseconds)
{
    const CSystemErrorKeeper keeper;
    // 1500 ms become 1 s and 500000000 ns. nanosleep writes back what is left, so a retry sleeps
    // only for the rest.
    timespec remaining{dwMilliseconds / 1000, dwMilliseconds % 1000 * 1000000L};
    RetryInterrupted([&] { return nanosleep(&remaining, &remaining); });
}

uint32_t ZRT_ThreadTls_Create()
{
    pthread_key_t key;
    // Without a destructor, a value still set when its thread ends is not freed.
    return ResultOf(pthread_key_create(&key, nullptr)) == 0 ? key : ZRT_INVALID_TLS;
}

int32_t ZRT_ThreadTls_SetValue(uint32_t dwSlot, void* pValue)
{
    const CSystemErrorKeeper keeper;
    return dwSlot != ZRT_INVALID_TLS && pthread_setspecific(dwSlot, pValue) == 0 ? 0 : -1;
}

void* ZRT_ThreadTls_GetValue(uint32_t dwSlot)
{
    return dwSlot == ZRT_INVALID_TLS ? nullptr : pthread_getspecific(dwSlot);
}

int32_t ZRT_ThreadTls_Destroy(uint32_t dwSlot)
{
    return dwSlot == ZRT_INVALID_TLS ? -1 : ResultOf(pthread_key_delete(dwSlot));
}
