#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "src/Base/Utils/ScopeExit.h"

namespace NETQuarn {

// Lets the jobs that threads hand in at the same moment run together, as one batch on the thread of one of them: while
// a batch runs, the jobs that arrive wait, and the first of their threads to wake then runs them all as the next batch.
// So a batch costs its threads one wait, whatever its size. Any thread may call Run.
template <typename Job>
class CGroupCommit {
public:
    using Batch = std::vector<Job*>;

    // Returns once the batch that carried the job has run. The batch runs as fnRunBatch(const Batch&), with no lock of
    // this object held, and never beside another. An exception from it reaches the caller whose thread ran the batch,
    // once the next batch may start; the other jobs of the batch return with what it left in them, so a job should
    // start out as failed.
    template <typename RunBatch>
    void Run(Job& job, RunBatch fnRunBatch)
    {
        std::unique_lock lock(m_mutex);
        m_waiting.push_back(&job);
        const uint64_t uBatch = m_uStarted + 1;  // the next batch to start takes every job that waits
        m_changed.wait(lock, [&] { return m_uFinished >= uBatch || !m_bRunning; });
        if (m_uFinished >= uBatch) {
            return;
        }
        m_bRunning = true;
        ++m_uStarted;
        m_running.swap(m_waiting);
        lock.unlock();

        const Ostrel::CScopeExit finish([&] {
            lock.lock();
            m_running.clear();
            m_uFinished = m_uStarted;
            m_bRunning = false;
            lock.unlock();
            m_changed.notify_all();
        });
        fnRunBatch(static_cast<const Batch&>(m_running));
    }

    // The jobs handed in that no batch has taken yet.
    size_t Waiting()
    {
        const std::lock_guard lock(m_mutex);
        return m_waiting.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Batch m_waiting;           // m_mutex
    Batch m_running;           // the thread that runs the batch; both keep their room from batch to batch
    uint64_t m_uStarted = 0;   // m_mutex
    uint64_t m_uFinished = 0;  // m_mutex
    bool m_bRunning = false;   // m_mutex
};

}  // namespace NETQuarn
