#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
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
    std::atomic<int> iLowest{0};
    std::thread watcher([&] {
        while (!bDone) {
            iLowest = std::min(iLowest.load(), inside.Total());
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const CSpreadCounter::CEntry entry(inside);
                added.Add(2);
                EXPECT_GE(inside.Total(), 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    bDone = true;
    watcher.join();
    EXPECT_EQ(added.Total(), 2 * kThreads * kRounds);
    EXPECT_EQ(inside.Total(), 0);
    EXPECT_EQ(iLowest, 0);
}

}  // namespace
