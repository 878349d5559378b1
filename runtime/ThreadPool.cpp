#include "runtime/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Platform.h"
#include "runtime/Thread.h"

namespace {

constexpr size_t kMaxQueuedTasks = 65535;
constexpr int32_t kDefaultStack = 0x100000;
constexpr int32_t kLeastStack = 0x10000;

class SZRT_THREADPOOLFLEX {
public:
    SZRT_THREADPOOLFLEX(uint32_t dwMaxWorkers, uint32_t dwIdleTimeOut, ZRT_THREADPOOLFLEX_WORK fnWork,
                        uint32_t dwStackSize)
        : m_dwStackSize(dwStackSize), m_dwMaxWorkers(dwMaxWorkers), m_dwIdleTimeOut(dwIdleTimeOut), m_fnWork(fnWork)
    {}

    bool Post(void* pArgument);

    // Returns once no worker runs any more; false when another call had begun that.
    bool Stop();

private:
    struct WORKER {
        SZRT_THREADPOOLFLEX* pPool;
        ZRT_HANDLE hThread;  // set under the pool's mutex
    };

    static uint32_t ZRT_ThreadPoolFlex_WorkRoutine(void* pArgument);
    bool MoreWorkersWanted() const;
    bool StartWorker();
    void Work(const WORKER& worker);
    bool WaitForTask(std::unique_lock<std::mutex>& lock);

    const uint32_t m_dwStackSize;
    const uint32_t m_dwMaxWorkers;
    const uint32_t m_dwIdleTimeOut;
    const ZRT_THREADPOOLFLEX_WORK m_fnWork;

    std::mutex m_mutex;  // guards all below
    std::condition_variable m_taskPosted;
    std::condition_variable m_lastWorkerLeft;
    std::deque<void*> m_tasks;
    bool m_bStopping = false;
    bool m_bStarting = false;  // a worker has been started and has not begun to take tasks yet
    uint32_t m_dwWorkers = 0;
    uint32_t m_dwIdleWorkers = 0;

    // Each worker that leaves waits for the one before it, and Stop for the last. So no thread is still running our
    // code when the host unloads the library.
    ZRT_HANDLE m_hLastToLeave = ZRT_INVALID_THREAD;
};

bool SZRT_THREADPOOLFLEX::Post(void* pArgument)
{
    std::unique_lock lock(m_mutex);
    if (m_bStopping || m_tasks.size() >= kMaxQueuedTasks) {
        return false;
    }
    m_tasks.push_back(pArgument);
    // One that is starting starts the next, if the tasks still want it.
    if (MoreWorkersWanted() && !m_bStarting && !StartWorker() && m_dwWorkers == 0) {
        m_tasks.pop_back();
        return false;
    }
    // Woken after the hold ends, an idle worker takes the task at once instead of waiting for the mutex. The pool
    // outlives the call: it is destroyed only once its posts have returned.
    lock.unlock();
    m_taskPosted.notify_one();
    return true;
}

bool SZRT_THREADPOOLFLEX::MoreWorkersWanted() const
{
    return !m_bStopping && m_dwIdleWorkers < m_tasks.size() && m_dwWorkers < m_dwMaxWorkers;
}

bool SZRT_THREADPOOLFLEX::Stop()
{
    std::unique_lock lock(m_mutex);
    if (std::exchange(m_bStopping, true)) {
        return false;
    }
    m_taskPosted.notify_all();
    m_lastWorkerLeft.wait(lock, [this] { return m_dwWorkers == 0; });
    lock.unlock();
    ZRT_Thread_Wait(m_hLastToLeave);
    return true;
}

bool SZRT_THREADPOOLFLEX::StartWorker()
{
    auto* pWorker = new (std::nothrow) WORKER{this, ZRT_INVALID_THREAD};
    if (!pWorker) {
        return false;
    }
    pWorker->hThread = ZRT_Thread_Create(ZRT_ThreadPoolFlex_WorkRoutine, pWorker, m_dwStackSize);
    if (pWorker->hThread == ZRT_INVALID_THREAD) {
        delete pWorker;
        return false;
    }
    ++m_dwWorkers;
    m_bStarting = true;
    return true;
}

uint32_t SZRT_THREADPOOLFLEX::ZRT_ThreadPoolFlex_WorkRoutine(void* pArgument)
{
    const auto* pWorker = static_cast<WORKER*>(pArgument);
    pWorker->pPool->Work(*pWorker);
    delete pWorker;
    return 0;
}

void SZRT_THREADPOOLFLEX::Work(const WORKER& worker)
{
    std::unique_lock lock(m_mutex);
    // Workers start one at a time, each as the last one begins, so that a burst of posts neither waits for threads to
    // start nor starts more of them than the tasks that still wait need. The task that this one takes is not counted.
    m_bStarting = false;
    if (m_tasks.size() > m_dwIdleWorkers + 1 && MoreWorkersWanted()) {
        StartWorker();
    }
    while (WaitForTask(lock)) {
        void* pArgument = m_tasks.front();
        m_tasks.pop_front();
        lock.unlock();
        Runtime::RunGuarded("ZRT_ThreadPoolFlex_WorkRoutine", [&] { m_fnWork(pArgument); });
        lock.lock();
    }
    // Still in the hold that found no task: a post in between would count on this worker.
    const ZRT_HANDLE hPrevious = std::exchange(m_hLastToLeave, worker.hThread);
    if (--m_dwWorkers == 0) {
        m_lastWorkerLeft.notify_all();
    }
    lock.unlock();
    ZRT_Thread_Wait(hPrevious);
}

bool SZRT_THREADPOOLFLEX::WaitForTask(std::unique_lock<std::mutex>& lock)
{
    const auto wanted = [this] { return m_bStopping || !m_tasks.empty(); };
    ++m_dwIdleWorkers;
    if (m_dwIdleTimeOut == ZRT_INFINITE) {
        m_taskPosted.wait(lock, wanted);
    } else {
        m_taskPosted.wait_for(lock, std::chrono::milliseconds(m_dwIdleTimeOut), wanted);
    }
    --m_dwIdleWorkers;
    return !m_bStopping && !m_tasks.empty();
}

}  // namespace

ZRT_HANDLE ZRT_ThreadPoolFlex_Create(int32_t iMaxThreads, uint32_t dwIdleTimeOut, ZRT_THREADPOOLFLEX_WORK fnWork,
                                     int32_t iStackSize)
try {
    if (iMaxThreads < 1 || iStackSize < 0 || !fnWork) {
        return nullptr;
    }
    const int32_t iStack = iStackSize == 0 ? kDefaultStack : std::max(iStackSize, kLeastStack);
    return new SZRT_THREADPOOLFLEX(iMaxThreads, dwIdleTimeOut, fnWork, iStack);
} catch (const std::bad_alloc&) {
    return nullptr;
}

int32_t ZRT_ThreadPoolFlex_Work(ZRT_HANDLE hPool, void* pArgument)
try {
    return hPool && static_cast<SZRT_THREADPOOLFLEX*>(hPool)->Post(pArgument) ? 0 : -1;
} catch (const std::bad_alloc&) {
    return -1;
}

int32_t ZRT_ThreadPoolFlex_Destroy(ZRT_HANDLE hPool)
{
    auto* pPool = static_cast<SZRT_THREADPOOLFLEX*>(hPool);
    if (pPool && pPool->Stop()) {
        delete pPool;
    }
    return 0;
}
