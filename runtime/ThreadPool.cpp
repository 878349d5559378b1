#include "runtime/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Platform.h"
#include "runtime/Sync.h"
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

    SZRT_THREADPOOLFLEX(const SZRT_THREADPOOLFLEX&) = delete;
    SZRT_THREADPOOLFLEX& operator=(const SZRT_THREADPOOLFLEX&) = delete;
    ~SZRT_THREADPOOLFLEX()
    {
        while (WORKER* pRecord = m_pRecords) {
            m_pRecords = pRecord->pNextRecord;
            delete pRecord;
        }
    }

    bool Post(void* pArgument);

    // Returns once no worker runs any more; false when another call had begun that.
    bool Stop();

private:
    // Kept until the pool is destroyed, and reused by the workers that start later: a post wakes a sleeper after it
    // has let go of the mutex, by which time the sleeper may have run its task and left.
    struct WORKER {
        SZRT_THREADPOOLFLEX* pPool = nullptr;
        ZRT_HANDLE hThread = ZRT_INVALID_THREAD;  // set under the pool's mutex
        WORKER* pNextRecord = nullptr;            // of all records
        WORKER* pNextFree = nullptr;              // of those that no worker uses, under the pool's mutex

        // A sleeper waits on a condition and a mutex of its own, so that a post wakes the one that it chose, and the
        // one woken takes its task without waiting for the pool's mutex. Only the post or the stop that took it off
        // the sleepers sets bWoken, with the task to run or none when the pool stops.
        std::mutex wakeMutex;
        std::condition_variable wake;
        bool bWoken = false;    // guarded by wakeMutex
        bool bGiven = false;    // a task, which may be null; guarded by wakeMutex
        void* pTask = nullptr;  // guarded by wakeMutex

        // Guarded by the pool's mutex.
        bool bSleeping = false;
        WORKER* pEarlier = nullptr;  // the sleepers, in the order in which they went to sleep
        WORKER* pLater = nullptr;

        void Wake(bool bWithTask, void* pTaskToRun)
        {
            {
                const std::lock_guard own(wakeMutex);
                bWoken = true;
                bGiven = bWithTask;
                pTask = pTaskToRun;
            }
            wake.notify_one();
        }
    };

    // The sleepers as a list, which a worker joins and leaves without allocating.
    class CSleepers {
    public:
        bool Empty() const { return !m_pLast; }
        void Add(WORKER& worker);
        void Remove(WORKER& worker);
        WORKER& Last() const { return *m_pLast; }
        size_t Size() const { return m_dwSize; }

    private:
        WORKER* m_pFirst = nullptr;
        WORKER* m_pLast = nullptr;
        size_t m_dwSize = 0;
    };

    static uint32_t ZRT_ThreadPoolFlex_WorkRoutine(void* pArgument);
    bool MoreWorkersWanted() const;
    bool StartWorker();
    void Work(WORKER& worker);
    using Lock = std::unique_lock<Runtime::CStaticMutex>;
    bool NextTask(Lock& lock, WORKER& worker, void*& pTask);
    enum class Woken { kTimedOut, kWithTask, kToStop };
    Woken Sleep(Lock& lock, WORKER& worker, void*& pTask);
    void* PopTask();

    const uint32_t m_dwStackSize;
    const uint32_t m_dwMaxWorkers;
    const uint32_t m_dwIdleTimeOut;
    const ZRT_THREADPOOLFLEX_WORK m_fnWork;

    // Guards all below. Held for a few steps at a time, so that one who finds it held had better wait awake than sleep.
    Runtime::CStaticMutex m_mutex;
    std::condition_variable_any m_lastWorkerLeft;
    std::deque<void*> m_tasks;
    bool m_bStopping = false;
    bool m_bStarting = false;  // a worker has been started and has not begun to take tasks yet
    uint32_t m_dwWorkers = 0;

    // Last the one that went to sleep last, whose stack and data are the likeliest to be in a cache: a post wakes it
    // first, and those at the front are the ones that the idle time-out retires.
    CSleepers m_sleepers;

    WORKER* m_pRecords = nullptr;
    WORKER* m_pFreeRecords = nullptr;

    // Each worker that leaves waits for the one before it, and Stop for the last. So no thread is still running our
    // code when the host unloads the library.
    ZRT_HANDLE m_hLastToLeave = ZRT_INVALID_THREAD;
};

void SZRT_THREADPOOLFLEX::CSleepers::Add(WORKER& worker)
{
    worker.bSleeping = true;
    worker.pEarlier = m_pLast;
    worker.pLater = nullptr;
    (m_pLast ? m_pLast->pLater : m_pFirst) = &worker;
    m_pLast = &worker;
    ++m_dwSize;
}

void SZRT_THREADPOOLFLEX::CSleepers::Remove(WORKER& worker)
{
    (worker.pEarlier ? worker.pEarlier->pLater : m_pFirst) = worker.pLater;
    (worker.pLater ? worker.pLater->pEarlier : m_pLast) = worker.pEarlier;
    worker.bSleeping = false;
    --m_dwSize;
}

bool SZRT_THREADPOOLFLEX::Post(void* pArgument)
{
    Lock lock(m_mutex);
    if (m_bStopping || m_tasks.size() >= kMaxQueuedTasks) {
        return false;
    }
    if (m_sleepers.Empty()) {
        m_tasks.push_back(pArgument);
        // One that is starting starts the next, if the tasks still want it.
        if (MoreWorkersWanted() && !m_bStarting && !StartWorker() && m_dwWorkers == 0) {
            m_tasks.pop_back();
            return false;
        }
        return true;
    }
    // The sleeper gets the oldest task in its hand, and takes it without looking at the queue.
    WORKER& sleeper = m_sleepers.Last();
    m_sleepers.Remove(sleeper);
    if (!m_tasks.empty()) {
        m_tasks.push_back(pArgument);
        pArgument = PopTask();
    }
    // The pool and the record outlive the call: the pool is destroyed only once its posts have returned.
    lock.unlock();
    sleeper.Wake(true, pArgument);
    return true;
}

bool SZRT_THREADPOOLFLEX::MoreWorkersWanted() const
{
    return !m_bStopping && m_sleepers.Size() < m_tasks.size() && m_dwWorkers < m_dwMaxWorkers;
}

void* SZRT_THREADPOOLFLEX::PopTask()
{
    void* pArgument = m_tasks.front();
    m_tasks.pop_front();
    return pArgument;
}

bool SZRT_THREADPOOLFLEX::Stop()
{
    Lock lock(m_mutex);
    if (std::exchange(m_bStopping, true)) {
        return false;
    }
    while (!m_sleepers.Empty()) {
        WORKER& sleeper = m_sleepers.Last();
        m_sleepers.Remove(sleeper);
        sleeper.Wake(false, nullptr);
    }
    m_lastWorkerLeft.wait(lock, [this] { return m_dwWorkers == 0; });
    lock.unlock();
    ZRT_Thread_Wait(m_hLastToLeave);
    return true;
}

bool SZRT_THREADPOOLFLEX::StartWorker()
{
    WORKER* pWorker = m_pFreeRecords;
    if (pWorker) {
        m_pFreeRecords = pWorker->pNextFree;
    } else if ((pWorker = new (std::nothrow) WORKER) != nullptr) {
        pWorker->pPool = this;
        pWorker->pNextRecord = std::exchange(m_pRecords, pWorker);
    } else {
        return false;
    }
    pWorker->hThread = ZRT_Thread_Create(ZRT_ThreadPoolFlex_WorkRoutine, pWorker, m_dwStackSize);
    if (pWorker->hThread == ZRT_INVALID_THREAD) {
        pWorker->pNextFree = std::exchange(m_pFreeRecords, pWorker);
        return false;
    }
    ++m_dwWorkers;
    m_bStarting = true;
    return true;
}

uint32_t SZRT_THREADPOOLFLEX::ZRT_ThreadPoolFlex_WorkRoutine(void* pArgument)
{
    auto* pWorker = static_cast<WORKER*>(pArgument);
    pWorker->pPool->Work(*pWorker);
    return 0;
}

void SZRT_THREADPOOLFLEX::Work(WORKER& worker)
{
    Lock lock(m_mutex);
    // Workers start one at a time, each as the last one begins, so that a burst of posts neither waits for threads to
    // start nor starts more of them than the tasks that still wait need. The task that this one takes is not counted.
    m_bStarting = false;
    if (m_tasks.size() > m_sleepers.Size() + 1 && MoreWorkersWanted()) {
        StartWorker();
    }
    void* pTask = nullptr;
    while (NextTask(lock, worker, pTask)) {
        Runtime::RunGuarded("ZRT_ThreadPoolFlex_WorkRoutine", [&] { m_fnWork(pTask); });
        lock.lock();
    }
    // Still in the hold that found no task: a post in between would count on this worker.
    const ZRT_HANDLE hPrevious = std::exchange(m_hLastToLeave, worker.hThread);
    worker.pNextFree = std::exchange(m_pFreeRecords, &worker);
    if (--m_dwWorkers == 0) {
        m_lastWorkerLeft.notify_all();
    }
    lock.unlock();
    ZRT_Thread_Wait(hPrevious);
}

// False, in the hold, when the worker is to leave: the pool stops, or it slept through the idle time-out. True, out of
// the hold, with a task.
bool SZRT_THREADPOOLFLEX::NextTask(Lock& lock, WORKER& worker, void*& pTask)
{
    for (;;) {
        if (m_bStopping) {
            return false;
        }
        if (!m_tasks.empty()) {
            pTask = PopTask();
            lock.unlock();
            return true;
        }
        switch (Sleep(lock, worker, pTask)) {
        case Woken::kTimedOut:
            return false;
        case Woken::kWithTask:
            return true;
        case Woken::kToStop:
            break;
        }
    }
}

// Returns out of the hold with the task that a post gave, and in the hold otherwise. A post or a stop takes the worker
// off the sleepers; one that leaves takes itself off.
SZRT_THREADPOOLFLEX::Woken SZRT_THREADPOOLFLEX::Sleep(Lock& lock, WORKER& worker, void*& pTask)
{
    // Nobody else touches them until the worker is among the sleepers.
    worker.bWoken = false;
    worker.pTask = nullptr;
    m_sleepers.Add(worker);
    lock.unlock();
    const auto woken = [&] { return worker.bWoken; };
    std::unique_lock own(worker.wakeMutex);
    if (m_dwIdleTimeOut == ZRT_INFINITE) {
        worker.wake.wait(own, woken);
    } else if (!worker.wake.wait_for(own, std::chrono::milliseconds(m_dwIdleTimeOut), woken)) {
        own.unlock();
        lock.lock();
        if (worker.bSleeping) {
            m_sleepers.Remove(worker);
            return Woken::kTimedOut;
        }
        // Chosen as the time ran out: what it was given is on its way.
        lock.unlock();
        own.lock();
        worker.wake.wait(own, woken);
    }
    pTask = worker.pTask;
    const bool bGiven = worker.bGiven;
    own.unlock();
    if (bGiven) {
        return Woken::kWithTask;
    }
    lock.lock();
    return Woken::kToStop;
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
