/*
 * Tests the runtime's basic services: start and stop, system error, debug output, random numbers,
 * calendar, clocks, locks, semaphores and threads. Most tests compare a result with the C or C++
 * library or with a count that is known beforehand. Those on locks and threads start several
 * threads, let them work on shared data and check the totals after joining them. No fixture starts
 * the runtime here; the first test calls ZRT_Init itself.
 */
#include <gmock/gmock.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/runtime/Fixture.h"

using namespace Testing;

namespace {

// A tuple compares and prints as a whole. Microseconds, offset and the summer time flag are left
// out and compared where they matter.
auto Fields(const ZRT_TIME_EXP_T& t)
{
    return std::tuple(t.year, t.mon, t.mday, t.hour, t.min, t.sec, t.wday, t.yday);
}

TEST(RuntimeStart, IsCountedAndSurvivesASurplusFini)
{
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ZRT_Init(), 0);
        ASSERT_EQ(ZRT_Init(), 0);
        ZRT_Fini();
        // Two starts and one stop leave the runtime running, so a socket can still be made. The
        // third stop is one too many, and the second round shows that it did not upset the count.
        EXPECT_TRUE(BoundSocket(ZRT_SOCK_STREAM));
        EXPECT_EQ(ZRT_GetLastError(), 0u);
        ZRT_Fini();
        ZRT_Fini();
    }
}

TEST(SystemError, SurvivesWhatALogCallUses)
{
    const uint32_t slot = ZRT_ThreadTls_Create();
    const ZRT_ADDR_T addr = Address("::1", 0);
    ZRT_TIME_EXP_T time;
    // Zero is among the values, so a call that sets an error fails the test just as one that
    // clears it.
    for (const uint32_t error : {0u, ZRT_ERROR_OPERATION_ABORTED, ZRT_EWOULDBLOCK, ZRT_ECONNRESET}) {
        ZRT_SetSystemLastError(error);
        ZRT_ThreadTls_SetValue(slot, &time);
        ZRT_ThreadTls_GetValue(slot);
        ZRT_GetAddrString(&addr);
        ZRT_ExpTimeFromTimeLocal(ZRT_TimeNow(), &time);
        ZRT_OutputDebug("line");
        ZRT_Sleep(1);
        EXPECT_EQ(ZRT_GetSystemLastError(), error);
    }
    ZRT_ThreadTls_Destroy(slot);
}

TEST(DebugOutput, EndsLinesAndReplacesOneThatIsTooLong)
{
    // Static, because the sink is a plain function pointer and its lambda can capture nothing.
    static std::vector<std::string> lines;
    ZRT_SetDebugSink([](const char* text) { lines.push_back(text); });
    // 5118 characters and the added line end are the longest line; one character more and a fixed
    // message takes its place. ZRT_OutputDebugString neither formats nor ends the line, so "100%d"
    // arrives unchanged.
    const std::string longest(5118, 'x');
    ZRT_OutputDebug("%s", longest.c_str());
    ZRT_OutputDebug("%sx", longest.c_str());
    ZRT_OutputDebugString("100%d");
    ZRT_SetDebugSink(nullptr);
    EXPECT_THAT(lines,
                testing::ElementsAre(longest + "\n", "ZRT_OutputDebug error,input parameter is too long!!!", "100%d"));
}

TEST(Random, UsesAllBitsAndDoesNotFollowTheClock)
{
    std::set<uint32_t> numbers;
    uint32_t bits = 0;
    for (int i = 0; i < 64; ++i) {
        ZRT_UUID_T uuid;
        ASSERT_EQ(ZRT_UuidCreate(&uuid), 0);
        // The top four bits hold the UUID's version, and 4 means random.
        EXPECT_EQ(uuid.wData3 >> 12, 4);
        const uint32_t number = ZRT_Rand();
        bits |= number;
        numbers.insert({number, uuid.dwData1});
    }
    // Two numbers a round make 128; two repeats are let pass. A bit that is really random stays 0
    // in all 64 rounds with a chance of 1 in 2^64.
    EXPECT_GE(numbers.size(), 126u);
    EXPECT_EQ(bits, 0xFFFFFFFF);
}

// Draws of sizes that straddle the batches, on threads side by side: no byte string comes twice, and none is the
// wiped remainder of a batch.
TEST(Random, BatchedDrawsNeverRepeatAcrossRefillsAndThreads)
{
    constexpr int kThreads = 8;
    constexpr int kDraws = 400;
    const uint32_t sizes[] = {20, 16, 4, 37, 600};
    std::mutex lock;
    std::set<std::string> seen;
    size_t drawn = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Collected without the lock, so that the threads really draw side by side; the lock
            // is taken once at the end.
            std::vector<std::string> mine;
            for (int i = 0; i < kDraws; ++i) {
                std::string bytes(sizes[i % std::size(sizes)], '\0');
                if (ZRT_RandBytesBatched(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0) {
                    // A thread whose draw fails adds nothing, so the total below falls short.
                    return;
                }
                // Draws that begin with four zero bytes all become the same word, so a second one
                // makes the set smaller than the count.
                mine.push_back(bytes.substr(0, 4) == std::string(4, '\0') ? "zeros" : bytes);
            }
            const std::lock_guard guard(lock);
            drawn += mine.size();
            seen.insert(mine.begin(), mine.end());
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(drawn, size_t{kThreads * kDraws});
    EXPECT_EQ(seen.size(), drawn);
}

TEST(Calendar, AgreesWithTheCLibraryOnEveryDayUntil2110)
{
    constexpr int32_t kOffset = 28800;
    // A step is one second short of a day, so no day is skipped and the time of day moves back a
    // second each time.
    for (time_t seconds = 0; seconds < 140 * 365 * time_t{86400}; seconds += 86399) {
        ZRT_TIME_EXP_T ours;
        // The 999999 microseconds must stay in their own second and not round it up.
        ASSERT_EQ(ZRT_ExpTimeFromTime(ZRT_TimeFromSeconds(seconds) + 999999, kOffset, &ours), 0);
        // gmtime knows no offset, so it gets the time already shifted by the 8 hours.
        const time_t shifted = seconds + kOffset;
        const tm t = *std::gmtime(&shifted);
        ASSERT_EQ(Fields(ours),
                  std::tuple(t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday));
        ASSERT_EQ(std::tuple(ours.usec, ours.gmtoff, ours.isdst), std::tuple(999999, kOffset, 0));
    }
}

TEST(Calendar, KnowsThat1900WasACommonYear)
{
    ZRT_TIME_EXP_T t;
    // This is 1 March 1900. In a common year 31 + 28 = 59 days precede it, so yday is 59; a leap
    // day would make the date 29 February. The time lies before 1970, so negative values are
    // covered too.
    ZRT_ExpTimeFromTime(-2203891200LL * 1000000, 0, &t);
    EXPECT_EQ(Fields(t), std::tuple(0, 2, 1, 0, 0, 0, 4, 59));
}

TEST(Clocks, RunAndCanBeAdvancedSeparately)
{
    constexpr uint32_t kHour = 3600000;
    const uint32_t tick = ZRT_GetTimeTick();
    const uint64_t tick64 = ZRT_GetTimeTick64();
    EXPECT_TRUE(WaitUntil([&] { return ZRT_GetTimeTick() != tick && ZRT_GetTimeTick64() != tick64; }));

    ZRT_AdvanceTimeTick(kHour);
    // The unsigned difference stays right even if the 32-bit tick wraps around in between.
    EXPECT_NEAR(ZRT_GetTimeTick() - tick, kHour, kLong);
    EXPECT_NEAR(ZRT_GetTimeTick64() - tick64, kHour, kLong);
    // Advancing the ticks must leave the time of day alone.
    EXPECT_NEAR(ZRT_TimeNow() / 1000000, std::time(nullptr), 30);

    ZRT_AdvanceTimeNow(-ZRT_TimeFromSeconds(900));
    EXPECT_NEAR(ZRT_TimeNow() / 1000000, std::time(nullptr) - 900, 30);
}

TEST(Mutex, IsReentrantForItsHolderOnly)
{
    CRuntimeMutex mutex;
    // Tries the lock on another thread, since the holder itself would get it again at once.
    const auto freeForOthers = [&] {
        bool taken = false;
        CJoiningThread other;
        other.Start([&] { taken = std::unique_lock(mutex, std::try_to_lock).owns_lock(); });
        other.Join();
        return taken;
    };
    CRuntimeMutexGuard outer(mutex);
    EXPECT_TRUE(std::unique_lock(mutex, std::try_to_lock).owns_lock());
    // The inner lock was taken and given back one line above. The mutex must still be held,
    // because the outer lock counts too.
    EXPECT_FALSE(freeForOthers());
    outer.Release();
    EXPECT_TRUE(freeForOthers());
}

// Many threads at once, so that waiters sleep and must be woken; a lost wake-up hangs the test, a lost exclusion shows
// in the count. Sleeping and waking leave the system error as it was, as they do with the system's own mutexes.
template <typename Mutex>
void ExpectExclusionUnderContention(Mutex& mutex)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    constexpr uint32_t kSentinel = 10060;
    long lCount = 0;
    std::atomic<int> nErrorsChanged{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            ZRT_SetSystemLastError(kSentinel);
            for (int round = 0; round < kRounds; ++round) {
                const std::lock_guard lock(mutex);
                // Reading and writing are separate steps on a plain variable, so two threads
                // inside at once would lose an increment. The total must be 8 * 20000 = 160000.
                const long lSeen = lCount;
                if (round % 64 == 0) {
                    std::this_thread::yield();  // holds it long enough for others to sleep on it
                }
                lCount = lSeen + 1;
            }
            // The system error belongs to the thread, so each thread sets it at its start and
            // compares its own.
            nErrorsChanged += ZRT_GetSystemLastError() != kSentinel;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(lCount, long{kThreads} * kRounds);
    EXPECT_EQ(nErrorsChanged, 0);
}

TEST(Mutex, KeepsOtherThreadsOutUnderContention)
{
    CRuntimeMutex reentrant;
    ExpectExclusionUnderContention(reentrant);
    Runtime::CStaticMutex plain;
    ExpectExclusionUnderContention(plain);
}

TEST(Semaphore, CountsUpToItsLimitAndWakesAWaiter)
{
    ZRT_SEM_T sem;
    ASSERT_EQ(ZRT_SemCreate(&sem, 0), 0);
    EXPECT_EQ(ZRT_SemTimedWait(&sem, 0), -1);
    EXPECT_EQ(ZRT_SemTimedWait(&sem, 20), -1);
    CJoiningThread poster;
    poster.Start([&] { ZRT_SemPost(&sem); });
    EXPECT_EQ(ZRT_SemTimedWait(&sem, ZRT_INFINITE), 0);
    // The one post was used up by the wait before, so the count is 0 again.
    EXPECT_EQ(ZRT_SemTimedWait(&sem, 0), -1);
    poster.Join();
    EXPECT_EQ(ZRT_SemDestroy(&sem), 0);

    // Starts one below the limit: the first post reaches it, and the second is refused.
    ASSERT_EQ(ZRT_SemCreate(&sem, ZRT_SEM_MAX_COUNT - 1), 0);
    EXPECT_EQ(ZRT_SemPost(&sem), 0);
    EXPECT_EQ(ZRT_SemPost(&sem), -1);
    ZRT_SemDestroy(&sem);
}

TEST(Threads, HaveTheirOwnSlotValuesAndShareAtomicCounters)
{
    const uint32_t slot = ZRT_ThreadTls_Create();
    uint32_t counter = 0;
    ASSERT_EQ(ZRT_ThreadTls_SetValue(slot, &counter), 0);
    const uint32_t mainId = ZRT_Thread_GetSelfId();
    CJoiningThread threads[4];
    for (auto& thread : threads) {
        ASSERT_TRUE(thread.Start([&] {
            EXPECT_TRUE(thread.IsSelf());
            EXPECT_NE(ZRT_Thread_GetSelfId(), mainId);
            // A new thread finds the slot empty although the main thread has set it.
            EXPECT_EQ(ZRT_ThreadTls_GetValue(slot), nullptr);
            ZRT_ThreadTls_SetValue(slot, &thread);
            for (int i = 0; i < 10000; ++i) {
                ZRT_AtomicInc(&counter);
            }
            ZRT_AtomicDec(&counter);
        }));
    }
    for (auto& thread : threads) {
        thread.Join();
    }
    // Each thread adds 10000 and takes 1 away, which leaves 9999 from each of the four. The
    // exchange returns the value from before.
    EXPECT_EQ(ZRT_AtomicExchange(&counter, 0), 4u * 9999);
    EXPECT_EQ(ZRT_ThreadTls_GetValue(slot), &counter);
    EXPECT_EQ(ZRT_ThreadTls_Destroy(slot), 0);
    EXPECT_EQ(ZRT_ThreadTls_SetValue(ZRT_INVALID_TLS, &counter), -1);
    EXPECT_EQ(ZRT_ThreadTls_GetValue(ZRT_INVALID_TLS), nullptr);
}

TEST(Threads, SurviveAnExceptionAndJoiningThemselves)
{
    CJoiningThread thread;
    ASSERT_TRUE(thread.Start([] { throw std::runtime_error("escaped"); }));
    // A thread that has not been joined keeps its object taken, even if its function has ended.
    // After Join() the object can be started again.
    EXPECT_FALSE(thread.Start([] {}));
    thread.Join();

    // Static, because the thread is no longer joined by anyone once it has joined itself and may
    // still be running when the test returns.
    static std::atomic<bool> joined{false};
    ASSERT_TRUE(thread.Start([&] {
        // Must return instead of waiting for itself, and leaves the object with nothing to join.
        thread.Join();
        joined = true;
    }));
    ASSERT_TRUE(WaitUntil([] { return joined.load(); }));
    EXPECT_FALSE(thread.Joinable());
}

}  // namespace
