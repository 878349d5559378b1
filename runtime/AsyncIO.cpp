#include "runtime/AsyncIO.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/CompletionPort.h"
#include "runtime/Platform.h"
#include "runtime/SocketApi.h"
#include "runtime/Sync.h"
#include "runtime/Thread.h"

using namespace Runtime;

namespace {

constexpr int32_t kMaxWorkers = 1024;
constexpr uint32_t kQuitTimeOut = 3000;

// Shared by the queue and the thread, since a thread that is stuck in a callback outlives its queue.
struct WORKER {
    WORKER() = default;
    WORKER(const WORKER&) = delete;
    WORKER& operator=(const WORKER&) = delete;
    ~WORKER() { ZRT_SemDestroy(&semQuit); }

    std::shared_ptr<CCompletionPort> pPort;
    ZRT_SEM_T semQuit;
    ZRT_HANDLE hThread = ZRT_INVALID_THREAD;
    std::shared_ptr<WORKER> pSelf;  // the thread's share, until the thread takes it
};

struct SZRT_IOCPINFO {
    std::shared_ptr<CCompletionPort> pPort;
    std::unique_ptr<std::shared_ptr<WORKER>[]> pWorkers;
    int32_t iStarted = 0;
    SZRT_IOCPINFO* pNext = nullptr;
};

CStaticMutex s_queuesLock;
SZRT_IOCPINFO* s_pQueues = nullptr;  // guarded by s_queuesLock

// The record of the request whose callback this worker is running. The next request that the callback starts takes it
// over, which works with an exhausted pool and keeps busy connections off the pool's lock.
thread_local IO_DATA_EX* t_pSpareRequest = nullptr;

// The link that leads to the queue, or the null link at the end. The caller holds s_queuesLock.
SZRT_IOCPINFO*& FindQueue(ZRT_HANDLE hQueue)
{
    SZRT_IOCPINFO** ppQueue = &s_pQueues;
    while (*ppQueue && *ppQueue != hQueue) {
        ppQueue = &(*ppQueue)->pNext;
    }
    return *ppQueue;
}

uint32_t AysncIO_WorkRoutine_LocalGetQueuedCompletionStatus(void* pArgument)
{
    const std::shared_ptr<WORKER> pWorker = std::move(static_cast<WORKER*>(pArgument)->pSelf);
    while (IO_DATA_EX* pRequest = pWorker->pPort->Dequeue()) {
        const IO_DATA_EX done = *pRequest;
        t_pSpareRequest = pRequest;
        RunGuarded(__func__, [&] { done.fnCallback(done.dwError, done.dwError == 0 ? done.dwDone : 0, done.pUser); });
        if (t_pSpareRequest) {
            ReturnRequest(std::exchange(t_pSpareRequest, nullptr));
        }
    }
    ZRT_SemPost(&pWorker->semQuit);
    return 0;
}

std::shared_ptr<WORKER> NewWorker()
try {
    auto pWorker = std::make_shared<WORKER>();
    return ZRT_SemCreate(&pWorker->semQuit, 0) == 0 ? pWorker : nullptr;
} catch (const std::bad_alloc&) {
    return nullptr;
}

bool StartWorker(SZRT_IOCPINFO& queue)
{
    const std::shared_ptr<WORKER> pWorker = NewWorker();
    if (!pWorker) {
        ZRT_OutputDebug("[debug] ZRT_AsyncIO_CreateQueueEx_New new (::std::nothrow) ZRT_SEM_T error %d",
                        ZRT_GetSystemLastError());
        return false;
    }
    pWorker->pPort = queue.pPort;
    pWorker->pSelf = pWorker;
    pWorker->hThread = ZRT_Thread_Create(AysncIO_WorkRoutine_LocalGetQueuedCompletionStatus, pWorker.get(), 0);
    if (pWorker->hThread == ZRT_INVALID_THREAD) {
        ZRT_OutputDebug("[debug] ZRT_AsyncIO_CreateQueueEx_New ZRT_Thread_Create error %d", ZRT_GetSystemLastError());
        pWorker->pSelf.reset();
        return false;
    }
    queue.pWorkers[queue.iStarted++] = pWorker;
    return true;
}

bool StartWorkers(SZRT_IOCPINFO& queue, int32_t iWorkers)
{
    queue.pWorkers.reset(new (std::nothrow) std::shared_ptr<WORKER>[iWorkers]);
    if (!queue.pWorkers) {
        ZRT_OutputDebug("[debug] ZRT_AsyncIO_CreateQueueEx_New new (::std::nothrow) ZRT_HANDLE error %d",
                        ZRT_GetSystemLastError());
        return false;
    }
    while (queue.iStarted < iWorkers) {
        if (!StartWorker(queue)) {
            return false;
        }
    }
    return true;
}

void StopWorkers(SZRT_IOCPINFO& queue)
{
    queue.pPort->Stop();
    uint32_t dwPatience = kQuitTimeOut;
    for (int32_t i = 0; i < queue.iStarted; ++i) {
        WORKER& worker = *queue.pWorkers[i];
        if (ZRT_SemTimedWait(&worker.semQuit, dwPatience) == 0) {
            ZRT_Thread_Wait(worker.hThread);
        } else {
            ZRT_Thread_Detach(worker.hThread);
            dwPatience = 0;
        }
    }
}

IO_DATA_EX Describe(ZRT_ASYNCIO_OP op, ZRT_SOCKET socket, void* pUser, ZRT_ASYNCIO_CALLBACK fnCallback)
{
    IO_DATA_EX request{};
    request.op = op;
    request.socket = socket;
    request.pUser = pUser;
    request.fnCallback = fnCallback;
    return request;
}

int32_t StartRequest(const IO_DATA_EX& request)
{
    IO_DATA_EX* pRequest = t_pSpareRequest ? std::exchange(t_pSpareRequest, nullptr) : TakeRequest();
    if (!pRequest) {
        if (request.op == ZRT_ASYNCIO_OP::Connect) {
            ZRT_OutputDebug("ZRT_AsyncIO_ConnectEx no memory");
        }
        return FailWith(ZRT_ENOBUFS);
    }
    *pRequest = request;
    if (!CCompletionPort::Start(pRequest)) {
        const CSystemErrorKeeper keeper;
        ReturnRequest(pRequest);
        return -1;
    }
    return 0;
}

int32_t StartTransfer(IO_DATA_EX request, void* pBuffer, uint32_t dwLength)
{
    request.pBuffer = static_cast<uint8_t*>(pBuffer);
    request.dwLength = dwLength;
    return StartRequest(request);
}

bool Acceptable(ZRT_SOCKET socket, ZRT_ASYNCIO_CALLBACK fnCallback)
{
    return socket >= kLowestSocket && fnCallback;
}

}  // namespace

ZRT_HANDLE ZRT_AsyncIO_CreateQueueEx2()
{
    return ZRT_AsyncIO_CreateQueueEx_New(static_cast<int32_t>(2 * ZRT_GetProcessorCount() + 2));
}

ZRT_HANDLE ZRT_AsyncIO_CreateQueueEx_New(int32_t iWorkers)
try {
    iWorkers = std::clamp(iWorkers, 0, kMaxWorkers);
    auto pQueue = std::make_unique<SZRT_IOCPINFO>();
    pQueue->pPort = CCompletionPort::Create(iWorkers);
    if (!pQueue->pPort) {
        ZRT_OutputDebug("[debug] ZRT_AsyncIO_CreateQueueEx_New CreateIoCompletionPort error %d",
                        ZRT_GetSystemLastError());
        return nullptr;
    }
    if (!StartWorkers(*pQueue, iWorkers)) {
        const CSystemErrorKeeper keeper;
        StopWorkers(*pQueue);
        return nullptr;
    }
    const std::lock_guard lock(s_queuesLock);
    pQueue->pNext = std::exchange(s_pQueues, pQueue.get());
    return pQueue.release();
} catch (const std::bad_alloc&) {
    ZRT_OutputDebug("[debug] ZRT_AsyncIO_CreateQueueEx_New new (::std::nothrow) SZRT_IOCPINFO error %d",
                    ZRT_GetSystemLastError());
    return nullptr;
}

int32_t ZRT_AsyncIO_DestroyQueueEx(ZRT_HANDLE hQueue)
{
    std::unique_ptr<SZRT_IOCPINFO> pQueue;
    {
        const std::lock_guard lock(s_queuesLock);
        SZRT_IOCPINFO*& pLink = FindQueue(hQueue);
        if (!pLink) {
            return -1;
        }
        pQueue.reset(std::exchange(pLink, pLink->pNext));
    }
    // Outside the lock, which a callback that binds a socket needs.
    StopWorkers(*pQueue);
    return 1;
}

// The free list is as large as the pool and can never overflow, so one form serves for both.
int32_t ZRT_AsyncIO_UsePreMemEx(uint32_t dwCount, int32_t /*bRing*/)
{
    return CreateRequestPool(dwCount) ? 0 : -1;
}

int32_t ZRT_AsyncIO_UsePreMem(int32_t iCount)
{
    return ZRT_AsyncIO_UsePreMemEx(std::max(iCount, 0), 0);
}

int32_t ZRT_AsyncIO_BindIOHandleToQueueEx(ZRT_SOCKET socket, ZRT_HANDLE hQueue)
{
    std::shared_ptr<CCompletionPort> pPort;
    {
        const std::lock_guard lock(s_queuesLock);
        if (const SZRT_IOCPINFO* pQueue = FindQueue(hQueue)) {
            pPort = pQueue->pPort;
        }
    }
    if (!pPort) {
        return FailWith(kErrorInvalidArgument);
    }
    return ZRT_SetNonBlock(socket, 1) == 0 && pPort->Bind(socket) ? 0 : -1;
}

int32_t ZRT_AsyncIO_SendEx(ZRT_SOCKET socket, const void* pBuffer, uint32_t dwLength, void* pUser,
                           ZRT_ASYNCIO_CALLBACK fnCallback)
{
    if (!Acceptable(socket, fnCallback)) {
        ZRT_OutputDebug("ZRT_AsyncIO_SendEx Invalid param");
        return FailWith(kErrorInvalidArgument);
    }
    return StartTransfer(Describe(ZRT_ASYNCIO_OP::Send, socket, pUser, fnCallback), const_cast<void*>(pBuffer),
                         dwLength);
}

int32_t ZRT_AsyncIO_RecvEx(ZRT_SOCKET socket, void* pBuffer, uint32_t dwLength, void* pUser,
                           ZRT_ASYNCIO_CALLBACK fnCallback)
{
    if (!Acceptable(socket, fnCallback)) {
        return FailWith(kErrorInvalidArgument);
    }
    return StartTransfer(Describe(ZRT_ASYNCIO_OP::Receive, socket, pUser, fnCallback), pBuffer, dwLength);
}

int32_t ZRT_AsyncIO_ConnectEx(ZRT_SOCKET socket, const ZRT_ADDR_T* pAddr, const void* /*pSendBuffer*/,
                              uint32_t /*dwSendLength*/, void* pUser, ZRT_ASYNCIO_CALLBACK fnCallback)
{
    if (!Acceptable(socket, fnCallback) || !pAddr) {
        return FailWith(kErrorInvalidArgument);
    }
    IO_DATA_EX request = Describe(ZRT_ASYNCIO_OP::Connect, socket, pUser, fnCallback);
    request.pAddr = pAddr;
    return StartRequest(request);
}
