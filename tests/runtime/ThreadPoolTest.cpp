/*
 * Checks how the flexible thread pool grows, retires idle workers, limits its queue and shuts
 * down. Most tests post pointers to Task objects, which the handler installed by CreatePool calls
 * on a worker. Atomics, mailboxes and a semaphore hold workers at a known point, so that counts
 * can be compared without guessing at timing. Destruction waits for a running task but discards
 * queued ones, so tests that need their tasks done wait for them first.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "tests/runtime/Fixture.h"
#include "tests/support/Environment.h"

using namespace Testing;

namespace {

using Task = std::function<void()>;

// The pool is handed a bare pointer to the Task, so the caller must keep the object alive until
// its last run has ended.
ZRT_HANDLE CreatePool(int32_t threads, uint32_t idleTime)
{
    return ZRT_ThreadPoolFlex_Create(
        threads, idleTime, [](void* task) { (*static_cast<Task*>(task))(); }, 4096);
}

TEST(ThreadPool, RefusesBadSettings)
{
    EXPECT_EQ(CreatePool(0, 1), nullptr);
    EXPECT_EQ(ZRT_ThreadPoolFlex_Create(1, 1, nullptr, 0), nullptr);
    EXPECT_EQ(ZRT_ThreadPoolFlex_Create(
                  1, 1, [](void*) {}, -1),
              nullptr);
    EXPECT_EQ(ZRT_ThreadPoolFlex_Work(nullptr, nullptr), -1);
}

TEST(ThreadPool, GrowsToItsLimitAndShrinksToNothing)
{
    CJoiningThread().Start([] {});  // a sanitizer adds a thread of its own to the first
    const size_t threadsBefore = ThreadCount();
    std::atomic<int> started{0};
    std::atomic<int> allowed{0};
    // Each run takes the next turn number and blocks until that many are allowed. In the first
    // round 4 of 10 start and wait; raising the allowance to 10 frees them and lets the rest
    // through.
    Task task = [&] {
        const int turn = ++started;
        EXPECT_TRUE(WaitUntil([&] { return allowed >= turn; }));
    };
    const ZRT_HANDLE pool = CreatePool(4, 50);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(ZRT_ThreadPoolFlex_Work(pool, &task), 0);
        }
        EXPECT_TRUE(WaitUntil([&] { return started == allowed + 4; }));
        EXPECT_LE(ThreadCount(), threadsBefore + 4);
        allowed += 10;
        // The workers must be gone before the second round, which then shows that an empty pool
        // grows again.
        EXPECT_TRUE(WaitUntil([&] { return started == allowed && ThreadCount() <= threadsBefore; }));
    }
    ZRT_ThreadPoolFlex_Destroy(pool);
}

TEST(ThreadPool, StrandsNoTaskThatIsPostedWhileTheWorkerRetires)
{
    ZRT_SEM_T done;
    ZRT_SemCreate(&done, 0);
    Task task = [&] { ZRT_SemPost(&done); };
    for (const uint32_t idleTime : {0, 1}) {
        const ZRT_HANDLE pool = CreatePool(1, idleTime);
        for (int i = 0; i < 100; ++i) {
            // Sleeping exactly as long as a worker stays idle aims the next post at the moment it
            // retires.
            ZRT_Sleep(idleTime);
            ASSERT_EQ(ZRT_ThreadPoolFlex_Work(pool, &task), 0);
            // The time limit turns a stranded task into a failure instead of a hang.
            ASSERT_EQ(ZRT_SemTimedWait(&done, kLong), 0) << i;
        }
        ZRT_ThreadPoolFlex_Destroy(pool);
    }
    // Comes after the pool is destroyed, since a worker may still be inside the post when the wait
    // returns.
    ZRT_SemDestroy(&done);
}

// Posts from many threads meet workers that are busy, asleep, just woken and retiring after a short idle time-out.
// Null is an argument like any other.
TEST(ThreadPool, RunsEveryTaskOfABurstOnNoMoreThanItsWorkers)
{
    // Static because the handler must be a lambda without captures, and therefore cleared below in
    // case the test runs more than once in a process.
    static std::atomic<int> s_running{0}, s_most{0}, s_null{0}, s_others{0};
    constexpr int kPosters = 8, kPosts = 2000, kWorkers = 3;
    for (std::atomic<int>* pCount : {&s_running, &s_most, &s_null, &s_others}) {
        *pCount = 0;
    }
    const ZRT_HANDLE pool = ZRT_ThreadPoolFlex_Create(
        kWorkers, 1,
        [](void* pArgument) {
            const int running = ++s_running;
            int most = s_most;
            // Raises the maximum without a lock. A failed exchange reloads the current value, and
            // the loop ends once another worker has recorded as much or more.
            while (running > most && !s_most.compare_exchange_weak(most, running)) {
            }
            ++(pArgument ? s_others : s_null);
            --s_running;
        },
        0);
    std::vector<std::thread> posters;
    for (int i = 0; i < kPosters; ++i) {
        posters.emplace_back([&, i] {
            for (int post = 0; post < kPosts; ++post) {
                EXPECT_EQ(ZRT_ThreadPoolFlex_Work(pool, post % 2 ? &s_running : nullptr), 0);
                // Every poster pauses four times, at its own number plus 0, 500, 1000 and 1500, so
                // the pauses do not all fall on the same post.
                if (post % 500 == i) {
                    ZRT_Sleep(2);  // long enough for the idle ones to retire
                }
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    // Destroying the pool earlier would drop queued tasks. Of the 16000 posts, the even half
    // carried null.
    EXPECT_TRUE(WaitUntil([] { return s_null + s_others == kPosters * kPosts; }));
    EXPECT_EQ(s_null, kPosters * kPosts / 2);
    EXPECT_LE(s_most, kWorkers);
    ZRT_ThreadPoolFlex_Destroy(pool);
}

TEST(ThreadPool, QueuesNoMoreThanItsLimit)
{
    Mailbox<bool> running;
    Mailbox<bool> release;
    Task blocker = [&] {
        running.Push(true);
        release.Pop();
    };
    Task nothing = [] {};
    const ZRT_HANDLE pool = CreatePool(1, kLong);
    ZRT_ThreadPoolFlex_Work(pool, &blocker);
    // The sole worker has now taken the blocker off the queue and is stuck in it, so what is
    // accepted next is exactly what the queue holds.
    ASSERT_TRUE(running.Pop());
    int accepted = 0;
    // The bound of 70000 ends the loop even if the queue never refused.
    while (accepted < 70000 && ZRT_ThreadPoolFlex_Work(pool, &nothing) == 0) {
        ++accepted;
    }
    EXPECT_EQ(accepted, 65535);
    // The blocker must be let go first, because destruction waits for the running task.
    release.Push(true);
    ZRT_ThreadPoolFlex_Destroy(pool);
}

TEST(ThreadPool, FinishesTheRunningTaskAtDestructionAndDropsTheRest)
{
    const ZRT_HANDLE pool = CreatePool(1, kLong);
    Mailbox<bool> running;
    bool finished = false;
    Task dropped = [] { ADD_FAILURE(); };
    Task first = [&] {
        ZRT_ThreadPoolFlex_Work(pool, &dropped);
        running.Push(true);
        // Runs while the main thread is destroying the pool, and keeps posting until the pool
        // refuses. What it accepted before that must never run.
        finished = WaitUntil([&] { return ZRT_ThreadPoolFlex_Work(pool, &dropped) == -1; });
    };
    ZRT_ThreadPoolFlex_Work(pool, &first);
    // Without this wait, destruction could begin before the first task started and drop it as
    // well.
    ASSERT_TRUE(running.Pop());
    ZRT_ThreadPoolFlex_Destroy(pool);
    EXPECT_TRUE(finished);
}

}  // namespace
