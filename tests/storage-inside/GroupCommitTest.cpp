#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/Module/DBAction/GroupCommit.h"
#include "tests/support/Wait.h"

using namespace NETQuarn;
using namespace Testing;

namespace {

struct Job {
    bool bRan = false;
    bool bThrows = false;
};

// The first batch is held until every other job has been handed in.
TEST(GroupCommit, CarriesTheJobsThatWaitMeanwhileInOneBatchAndReturnsOnlyAfterIt)
{
    constexpr int kOthers = 12;
    CGroupCommit<Job> group;
    std::atomic<bool> bFirstRunning{false};
    std::atomic<int> running{0};
    std::vector<size_t> sizes;  // only batches touch it, and they never run beside each other
    const auto runBatch = [&](const std::vector<Job*>& batch) {
        EXPECT_EQ(++running, 1);
        if (sizes.empty()) {
            bFirstRunning = true;
            EXPECT_TRUE(WaitUntil([&] { return group.Waiting() == static_cast<size_t>(kOthers); }));
        }
        sizes.push_back(batch.size());
        for (Job* pJob : batch) {
            pJob->bRan = true;
        }
        --running;
    };
    const auto hand = [&] {
        Job job;
        group.Run(job, runBatch);
        EXPECT_TRUE(job.bRan);
    };

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        Job job;
        group.Run(job, runBatch);
        EXPECT_TRUE(job.bRan);
    });
    ASSERT_TRUE(WaitUntil([&] { return bFirstRunning.load(); }));
    for (int i = 0; i < kOthers; ++i) {
        threads.emplace_back(hand);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[1], static_cast<size_t>(kOthers));
}

// The first batch throws once the others have been handed in.
TEST(GroupCommit, RunsTheJobsThatWaitedAndLaterOnesAfterABatchThatThrows)
{
    constexpr int kOthers = 3;
    CGroupCommit<Job> group;
    std::atomic<bool> bFirstRunning{false};
    const auto runBatch = [&](const std::vector<Job*>& batch) {
        for (Job* pJob : batch) {
            if (pJob->bThrows) {
                bFirstRunning = true;
                EXPECT_TRUE(WaitUntil([&] { return group.Waiting() == static_cast<size_t>(kOthers); }));
                throw std::runtime_error("batch failed");
            }
            pJob->bRan = true;
        }
    };

    std::thread first([&] {
        Job job;
        job.bThrows = true;
        EXPECT_THROW(group.Run(job, runBatch), std::runtime_error);
        EXPECT_FALSE(job.bRan);
    });
    ASSERT_TRUE(WaitUntil([&] { return bFirstRunning.load(); }));
    std::vector<std::thread> others;
    for (int i = 0; i < kOthers; ++i) {
        others.emplace_back([&] {
            Job job;
            group.Run(job, runBatch);
            EXPECT_TRUE(job.bRan);
        });
    }
    first.join();
    for (std::thread& other : others) {
        other.join();
    }
    Job later;
    group.Run(later, runBatch);
    EXPECT_TRUE(later.bRan);
}

}  // namespace
