/*
 * Drives a table of members from one and from many threads, and tests a read-write lock and a gate
 * on their own. Add hands the shared Script to the table, and the Member made from it calls the
 * script when it starts and stops and counts its stops and deletions there. Tests change behaviour
 * through the script and read the counts afterwards. Many lookups run on another thread, because a
 * thread that already holds a lock may get in where others may not.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <numeric>
#include <thread>
#include <vector>

#include "src/Base/Utils/Gate.h"
#include "src/Base/Utils/MemberGuard.h"
#include "src/Base/Utils/RWLock.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/Wait.h"

using namespace Ostrel;
using namespace Testing;

namespace {

// Must outlive the tables that use it, since a table's destructor can still stop and delete
// members. The fixture owns it, and the tables are locals of the tests.
struct Script {
    std::function<BOOL(int iHandle)> onStart = [](int) { return TRUE; };
    std::function<void(int iHandle)> onStop = [](int) {};
    std::atomic<int> stops{0};
    std::atomic<int> deletions{0};
};

class Member : public CMemberBase {
public:
    explicit Member(Script& script) : m_script(script) {}
    ~Member() override { ++m_script.deletions; }

    BOOL Start(void*) override { return running = m_script.onStart(GetIndex()); }
    BOOL Stop() override
    {
        running = false;
        m_script.onStop(GetIndex());
        ++m_script.stops;
        return TRUE;
    }

    bool running = false;  // not atomic: the table has to order it

private:
    Script& m_script;
};

class Table : public CMemberMgrBase {
public:
    explicit Table(DWORD dwCapacity) : CMemberMgrBase(dwCapacity)
    {
        EXPECT_TRUE(CreateMemoryPool({sizeof(Member), 4}));
    }
    CMemberBase* NewMemoryObject(void* pScript) override
    {
        return new (GetMemoryPoolIndex()) Member(*static_cast<Script*>(pScript));
    }
};

class HandleTable : public CoreFixture {
protected:
    int Add(Table& table) { return table.AllocIndex2(&script, nullptr); }

    // The error with which another thread's lookup fails.
    static DWORD LookUpElsewhere(Table& table, int iHandle, MemberLock mode = MemberLock::kRead)
    {
        const auto lookUp = [&] { return CMemberGuard<Member>(table, iHandle, mode) ? kErrNone : LastError(); };
        return std::async(std::launch::async, lookUp).get();
    }

    Script script;
};

bool StillWaits(const std::future<BOOL>& call)
{
    return call.wait_for(Duration(30)) == std::future_status::timeout;
}

}  // namespace

TEST_F(HandleTable, GivesHandlesRoundRobinInAWindowThatGrowsWhenFull)
{
    Table table(40);
    const auto add = [&](size_t count) {
        std::vector<int> handles(count);
        std::generate(handles.begin(), handles.end(), [&] { return Add(table); });
        return handles;
    };
    const auto range = [](int first, int last) {
        std::vector<int> handles(last - first + 1);
        std::iota(handles.begin(), handles.end(), first);
        return handles;
    };

    // Handle 3 is free from the second step on, yet 17 to 31 come first: the search goes forward
    // and gets back to 3 only at the end of a window of 32. With those 32 all in use, the window
    // grows to the capacity of 40.
    EXPECT_EQ(add(17), range(0, 16));
    EXPECT_TRUE(table.FreeIndex(3, TRUE));
    EXPECT_EQ(add(15), range(17, 31));
    EXPECT_EQ(Add(table), 3);
    EXPECT_EQ(add(8), range(32, 39));
    EXPECT_EQ(Add(table), -1);
    EXPECT_EQ(LastError(), kErrTableFull);

    // The member pool is exhausted too, so this needs the freed unit back.
    EXPECT_TRUE(table.FreeIndex(20, FALSE));
    EXPECT_EQ(Add(table), 20);
    EXPECT_EQ(script.stops, 1);
}

TEST_F(HandleTable, TellsWhyAHandleNamesNoMember)
{
    Table table(8);
    const auto expectError = [&](int iHandle, DWORD dwError) {
        SCOPED_TRACE(iHandle);
        EXPECT_EQ(LookUpElsewhere(table, iHandle, MemberLock::kRead), dwError);
        EXPECT_EQ(LookUpElsewhere(table, iHandle, MemberLock::kWrite), dwError);
        EXPECT_FALSE(table.FreeIndex(iHandle, TRUE));
        EXPECT_EQ(LastError(), dwError);
        EXPECT_EQ(table.GetMember(iHandle), nullptr);
    };
    expectError(-1, kErrWrongState);  // an empty table says so first

    ASSERT_EQ(Add(table), 0);
    ASSERT_EQ(Add(table), 1);
    ASSERT_TRUE(table.FreeIndex(1, TRUE));
    expectError(-1, kErrParameter);
    expectError(8, kErrParameter);
    expectError(1, kErrWrongState);
    expectError(2, kErrWrongState);

    // Handle 1 was given once and can still be locked after its member is gone; 2 was never given
    // and cannot.
    EXPECT_TRUE(table.LockMember(1));
    EXPECT_TRUE(table.UnlockMember(1));
    EXPECT_FALSE(table.TryLockMember(2));

    EXPECT_TRUE(table.GetMember(0)->MarkClosing());
    EXPECT_FALSE(table.GetMember(0)->MarkClosing());
    EXPECT_EQ(LookUpElsewhere(table, 0), kErrWrongState);
    EXPECT_TRUE(table.FreeIndex(0, TRUE));
}

TEST_F(HandleTable, HidesAMemberWhileItStartsAndDropsItWithoutStopWhenThatFails)
{
    Table table(4);
    // Runs inside Add: the starting thread can already look up its own handle, while for another
    // thread the member does not exist yet.
    script.onStart = [&](int iHandle) {
        EXPECT_TRUE(CMemberGuard<Member>(table, iHandle));
        EXPECT_EQ(std::async(std::launch::async, [&] { return table.GetMember(iHandle); }).get(), nullptr);
        return Fail(kErrBind);
    };
    EXPECT_EQ(Add(table), -1);
    EXPECT_EQ(LastError(), kErrBind);

    // An exception from Start must not leave the table; it counts as a failed start, with
    // kErrResource as the error.
    script.onStart = [](int) -> BOOL { throw std::bad_alloc(); };
    EXPECT_EQ(Add(table), -1);
    EXPECT_EQ(LastError(), kErrResource);

    EXPECT_EQ(table.GetCurrNum(), 0u);
    EXPECT_EQ(script.stops, 0);
    EXPECT_EQ(script.deletions, 2);
}

TEST_F(HandleTable, StopsAMemberAfterItsUsersLeftAndLetsStopWaitForThreadsThatUseTheHandle)
{
    Table table(1);
    // Runs inside FreeIndex. The lookups are made on other threads and this one waits for them, so
    // they have to fail at once; if they waited for the member to be freed, both sides would stand
    // still.
    script.onStop = [&](int iHandle) {
        EXPECT_EQ(LookUpElsewhere(table, iHandle, MemberLock::kRead), kErrWrongState);
        EXPECT_EQ(LookUpElsewhere(table, iHandle, MemberLock::kWrite), kErrWrongState);
        EXPECT_NE(table.GetMember(iHandle), nullptr);
        EXPECT_EQ(Add(table), -1);  // the handle is not free yet
    };
    ASSERT_EQ(Add(table), 0);

    CMemberGuard<Member> user(table, 0);
    auto freed = std::async(std::launch::async, [&] { return table.FreeIndex(0, TRUE); });
    EXPECT_TRUE(WaitUntil([&] { return user->IsClosing(); }));
    // A second free returns at once although this thread still holds the member; waiting here for
    // the first one would never end.
    EXPECT_FALSE(table.FreeIndex(0, TRUE));
    EXPECT_TRUE(StillWaits(freed));
    EXPECT_TRUE(user->running);

    // Must come before the wait, because the free cannot go on until this guard lets go. After the
    // wait the member is already deleted, even before the other thread's result is fetched.
    user.Release();
    table.WaitWhileFreeing(0);
    EXPECT_EQ(script.deletions, 1);
    EXPECT_TRUE(freed.get());
    EXPECT_EQ(script.stops, 1);
}

TEST_F(HandleTable, FreesByPropertyAndShutsDownWithTheRest)
{
    {
        Table table(8);
        for (int i = 0; i < 5; ++i) {
            Add(table);
        }
        for (int iHandle = 0; iHandle < table.GetHandleLimit(); ++iHandle) {
            table.FreeIndexIf(iHandle, [](CMemberBase& member) { return member.GetIndex() % 2 == 1; });
        }
        EXPECT_EQ(table.GetCurrNum(), 3u);

        // Members 0, 2 and 4 are left. The table refuses new ones while they stop; the 2 stops
        // from above and these 3 make 5.
        script.onStop = [&](int) { EXPECT_EQ(table.AllocIndex2(nullptr, nullptr), -1); };
        table.ShutDown();
        EXPECT_EQ(script.stops, 5);
    }

    // The onStop set above refers to a table that is gone by now, and the next table's member
    // would call it.
    script.onStop = [](int) {};
    Add(*std::make_unique<Table>(8));
    EXPECT_EQ(script.stops, 6);
    EXPECT_EQ(script.deletions, 6);
}

TEST_F(HandleTable, ShowsRacingThreadsOnlyRunningAlignedMembers)
{
    constexpr int kCapacity = 12;
    std::atomic<int> starts{0};
    std::atomic<int> added{0};
    script.onStart = [&](int) { return ++starts % 3 != 0; };
    Table table(kCapacity);

    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1500; ++i) {
                added += Add(table) >= 0;
                const auto mode = i % 4 == 0 ? MemberLock::kWrite : MemberLock::kRead;
                // The guard ends with the if, so no thread still holds a member when it goes on to
                // free one.
                if (const CMemberGuard<Member> member{table, (i + t) % kCapacity, mode}) {
                    EXPECT_TRUE(member->running);
                    EXPECT_EQ(reinterpret_cast<uintptr_t>(member.Get()) % 16, 0u);
                }
                // 5 and 12 have no common factor, so steps of 5 take each thread through all 12
                // handles: 0, 5, 10, 3, 8 and so on for t = 0.
                table.FreeIndex((i * 5 + t) % kCapacity, TRUE);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    table.ShutDown();
    // More successes than slots shows that handles were reused. Each member that started was
    // stopped once, and the failed ones not at all.
    EXPECT_GT(added, kCapacity);
    EXPECT_EQ(script.stops, added);
}

TEST(RWLock, KeepsAWriterOutUntilTheReadersLeaveAndLetsItsHoldersBackIn)
{
    CRWLock lock;
    const auto tryElsewhere = [&] {
        return std::async(std::launch::async, [&] { return lock.TryWriteLock() && lock.WriteUnlock(); }).get();
    };

    ASSERT_TRUE(lock.ReadLock());
    auto written = std::async(std::launch::async, [&] { return CRWLockGuard(&lock, FALSE).IsLocked(); });
    EXPECT_TRUE(StillWaits(written));
    // A reader gets in again although a writer waits. The temporary guard gives back only its own
    // lock, so the first one still keeps writers out.
    EXPECT_TRUE(CRWLockGuard(&lock, TRUE).IsLocked());
    EXPECT_FALSE(tryElsewhere());
    lock.ReadUnlock();
    EXPECT_TRUE(written.get());

    {
        const CRWLockGuard write(&lock, FALSE);
        const CRWLockGuard read(&lock, TRUE);
        const CRWLockGuard writeAgain(&lock, FALSE);
        EXPECT_FALSE(tryElsewhere());
    }

    // Unlocks without a lock change nothing.
    lock.ReadUnlock();
    lock.WriteUnlock();
    EXPECT_TRUE(tryElsewhere());
}

TEST(Gate, TurnsNewcomersAwayAndWaitsForThoseInside)
{
    CGate gate;
    ASSERT_TRUE(gate.Enter());
    auto drained = std::async(std::launch::async, [&] { return gate.CloseAndDrain(), TRUE; });
    // A pass that gets in before the gate closes is a temporary and leaves at once, so the polling
    // does not hold up the drain.
    EXPECT_TRUE(WaitUntil([&] { return !CGatePass(gate); }));
    EXPECT_TRUE(StillWaits(drained));
    gate.Leave();
    drained.get();

    gate.Open();
    EXPECT_TRUE(CGatePass(gate));
}
