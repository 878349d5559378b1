#pragma once

#include <deque>
#include <mutex>
#include <utility>

#include "quarn/types.h"
#include "runtime/Thread.h"
#include "runtime/ThreadPool.h"

namespace Ostrel {

// A flexible thread pool that owns its jobs, so that those which Destroy drops are freed too. Any thread may post
// between Create and Destroy; while Destroy runs, only the jobs may.
template <typename Job>
class CJobPool {
public:
    using Routine = void (*)(Job* pJob);

    CJobPool() = default;
    CJobPool(const CJobPool&) = delete;
    CJobPool& operator=(const CJobPool&) = delete;
    ~CJobPool() { Destroy(); }

    bool Create(int iMaxThreads, DWORD dwIdleTimeOut, Routine fnRoutine)
    {
        m_fnRoutine = fnRoutine;
        m_hPool = ZRT_ThreadPoolFlex_Create(iMaxThreads, dwIdleTimeOut, RunNext, ZRT_SMALL_STACK);
        return m_hPool != nullptr;
    }

    // False when the job will not run. May throw std::bad_alloc.
    bool Post(Job job)
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
        if (ZRT_ThreadPoolFlex_Work(m_hPool, this) != 0) {
            m_jobs.pop_back();
            return false;
        }
        return true;
    }

    // Waits for the running jobs, and so must not be called by one.
    void Destroy()
    {
        ZRT_ThreadPoolFlex_Destroy(m_hPool);
        m_hPool = nullptr;
        m_jobs.clear();
    }

private:
    static void RunNext(void* pThis)
    {
        auto& self = *static_cast<CJobPool*>(pThis);
        std::unique_lock lock(self.m_mutex);
        Job job = std::move(self.m_jobs.front());
        self.m_jobs.pop_front();
        lock.unlock();
        self.m_fnRoutine(&job);
    }

    Routine m_fnRoutine = nullptr;
    ZRT_HANDLE m_hPool = nullptr;
    std::mutex m_mutex;  // guards m_jobs
    std::deque<Job> m_jobs;
};

}  // namespace Ostrel
