/*
 * Has 80 threads add to one CSpreadCounter and enter and leave another, while a watcher keeps the
 * highest total it sees. The sums are checked once the threads are joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "src/Base/Utils/SpreadCounter.h"

using namespace Ostrel;

namespace {

// More threads than slots, so that some share one.
TEST(SpreadCounter, CountsEveryThreadsAdditionsAndEntries)
{
    constexpr int kThreads = 80;
    constexpr int kRounds = 5000;
    CSpreadCounter added;
    CSpreadCounter inside;
    std::atomic<bool> bDone{false};
    std::atomic<uint32_t> dwMost{0};  // a count below 0 would wrap far above the threads
    std::thread watcher([&] {
        while (!bDone) {
            // Only the watcher writes dwMost, so reading and storing it need not be one step.
            dwMost = std::max(dwMost.load(), inside.Total());
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                // Counts this thread in until the end of the round, so the total below is at least
                // 1.
                const CSpreadCounter::CEntry entry(inside);
                added.Add(2);
                EXPECT_GE(inside.Total(), 1U);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    bDone = true;
    watcher.join();
    // 2 * 80 * 5000 = 800000.
    EXPECT_EQ(added.Total(), 2U * kThreads * kRounds);
    EXPECT_EQ(inside.Total(), 0U);
    EXPECT_LE(dwMost, static_cast<uint32_t>(kThreads));
}

}  // namespace
