/*
 * Checks the timer proxy, which calls the registered client of each slot once per cycle. The tests
 * use a cycle of an hour and move the time tick forward themselves, so that cycles come when a
 * test wants them. A Client counts its calls and runs an action, and Block keeps a callback busy
 * until release is set, which lets a test see what waits for it. The fixture destroys the proxy
 * after each test.
 */
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "runtime/Clock.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/LogFixture.h"

namespace {

using namespace Ostrel;
using namespace Testing;

constexpr DWORD kSlots = 8;
// Long enough that no cycle comes due during a test unless the tick is advanced.
constexpr DWORD kHour = 3600 * 1000;

// The owner of a slot.
struct Client {
    std::function<void()> action = [] {};
    std::atomic<int> calls{0};

    static void Call(void* pClient)
    {
        // Counted before the action runs, so an action can tell which call it is in, and a waiting
        // test sees the call while it is still going on.
        ++static_cast<Client*>(pClient)->calls;
        static_cast<Client*>(pClient)->action();
    }
};

// Lets cycle after cycle go by until the condition holds.
template <typename Condition>
bool RunUntil(Condition condition)
{
    return WaitUntil([&] {
        ZRT_AdvanceTimeTick(kHour);
        return condition();
    });
}

template <typename T>
bool StillWaiting(const std::future<T>& call)
{
    // Tells only that the call hasn't finished within 100 units of Duration. The future must come
    // from std::launch::async, since a deferred one would report another status.
    return call.wait_for(Duration(100)) == std::future_status::timeout;
}

class TimerProxy : public CoreFixture {
protected:
    // Runs before the clients are destroyed, so callbacks can't reach them afterwards. Tests that
    // destroy the proxy themselves cause a further call with the same id.
    void TearDown() override { CoreBase_DestroyTimerProxy(proxy); }

    void Create(DWORD cycle = kHour, BYTE keepThread = 0, DWORD (*getCycle)() = nullptr)
    {
        const TIMER_PROXY_PARAM param{kSlots, cycle, getCycle, 4, keepThread, {}};
        proxy = CoreBase_CreateTimerProxy(&param);
        ASSERT_GE(proxy, 0);
    }

    BOOL Register(DWORD slot)
    {
        // The remainder gives a slot beyond the table a real client: slot 8 gets clients[0], so
        // only the slot number can be the reason for a refusal.
        const TIMER_PROXY_MEMBER member{slot, &clients[slot % kSlots], Client::Call};
        return CoreBase_RigisterTimerProxy(proxy, &member);
    }
    BOOL Unregister(DWORD slot) const { return CoreBase_UnRigisterTimerProxy(proxy, slot); }

    // Holds the slot's callback until release is set.
    void Block(
        DWORD slot, std::function<void()> afterwards = [] {})
    {
        clients[slot].action = [this, afterwards] {
            EXPECT_TRUE(WaitUntil([this] { return release.load(); }));
            afterwards();
        };
        ASSERT_TRUE(Register(slot));
        // Returns while the callback is still held, because the call is counted before its action
        // starts waiting.
        ASSERT_TRUE(RunUntil([&] { return clients[slot].calls == 1; }));
    }

    int proxy = SDK_INVALID_ID;
    Client clients[kSlots];
    // Stays set once it is true, so later calls of a blocked client pass straight through.
    std::atomic<bool> release{false};
};

TEST_F(TimerProxy, AShortCycleIsRaisedToASecondButTheCycleFunctionHasNoFloor)
{
    Create(1, 0, []() -> DWORD { return 1; });
    const DWORD start = ZRT_GetTimeTick();
    ASSERT_TRUE(Register(0));
    ASSERT_TRUE(WaitUntil([&] { return clients[0].calls > 0; }));
    // The tick isn't advanced in this test, so the first call shows the real wait: the cycle of 1
    // was raised to 1000.
    EXPECT_GE(ZRT_GetTimeTick() - start, 1000u);
    // From here the 1 given by the cycle function counts; at a second per cycle, more than 40
    // calls would take some 40 seconds.
    EXPECT_TRUE(WaitUntil([&] { return clients[0].calls > 40; }));
}

TEST_F(TimerProxy, RefusesBadSlotsAndProxies)
{
    CapturedLog log;
    Create();
    ASSERT_TRUE(Register(5));
    const TIMER_PROXY_MEMBER noCallback{1, nullptr, nullptr};
    // So many slots that no table can be allocated for them.
    const TIMER_PROXY_PARAM tooLarge{0xF0000000, 0, nullptr, 0, 0, {}};
    const struct {
        const char* name;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"slot in use", [&] { return Register(5); }, kErrResource},
        {"slot beyond the table", [&] { return Register(kSlots); }, kErrParameter},
        {"no record", [&] { return CoreBase_RigisterTimerProxy(proxy, nullptr); }, kErrParameter},
        {"no callback", [&] { return CoreBase_RigisterTimerProxy(proxy, &noCallback); }, kErrParameter},
        {"free slot", [&] { return Unregister(4); }, kErrParameter},
        {"negative slot", [&] { return Unregister(0xFFFFFFFF); }, kErrParameter},
        {"invalid proxy", [&] { return CoreBase_UnRigisterTimerProxy(SDK_INVALID_ID, 5); }, kErrParameter},
        {"unknown proxy", [&] { return CoreBase_UnRigisterTimerProxy(proxy + 1, 5); }, kErrBind},
        {"no tables", [&] { return CoreBase_CreateTimerProxy(&tooLarge) != SDK_INVALID_ID; }, kErrResource},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets a known error first, so that one left over from the case before can't pass for the
        // expected one.
        CoreBase_SetLastError(kErrBind);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(LastError(), c.error);
    }
    EXPECT_TRUE(log.WaitFor("[" + std::to_string(proxy + 1) + "]Interim_UnRigisterTimerProxy, pProxy == NULL"));
    // The refused calls, among them a second registration of slot 5, have left its first
    // registration working.
    EXPECT_TRUE(RunUntil([&] { return clients[5].calls >= 2; }));
}

TEST_F(TimerProxy, ABlockedCallbackDelaysOnlyItsOwnSlotAndItsUnregistration)
{
    CapturedLog log;
    Create();
    Block(2);
    ASSERT_TRUE(Register(3));
    EXPECT_TRUE(RunUntil([&] { return clients[3].calls >= 3; }));
    EXPECT_TRUE(log.WaitFor("TimerProxy work is processing, iProxy[2]"));
    // The cycles that went by during the blocked call were passed over and not saved up.
    EXPECT_EQ(clients[2].calls, 1);

    auto unregistered = std::async(std::launch::async, [&] { return Unregister(2); });
    EXPECT_TRUE(StillWaiting(unregistered));
    release = true;
    EXPECT_TRUE(unregistered.get());

    const int calls = clients[2].calls;
    const int passes = clients[3].calls;
    // One call of slot 3 may already be under way, so two more are awaited to be sure that a full
    // cycle passed without slot 2.
    EXPECT_TRUE(RunUntil([&] { return clients[3].calls >= passes + 2; }));
    EXPECT_EQ(clients[2].calls, calls);
}

// No cycle comes in this test: every call is one that was asked for.
TEST_F(TimerProxy, CallsASlotSoonWhenAskedAndOnceMoreWhenAskedDuringItsCall)
{
    Create();
    std::atomic<bool> entered{false};
    clients[1].action = [&] {
        // Only the second call is held, so that the requests below arrive while it is running.
        if (clients[1].calls == 2) {
            entered = true;
            EXPECT_TRUE(WaitUntil([this] { return release.load(); }));
        }
    };
    ASSERT_TRUE(Register(1));
    CoreBase_CallTimerProxySoon(proxy, 1);
    EXPECT_TRUE(WaitUntil([&] { return clients[1].calls == 1; }));

    CoreBase_CallTimerProxySoon(proxy, 1);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    CoreBase_CallTimerProxySoon(proxy, 1);
    // Two requests during one call lead to a single further call: the count ends at 3 and not at
    // 4.
    CoreBase_CallTimerProxySoon(proxy, 1);
    release = true;
    EXPECT_TRUE(WaitUntil([&] { return clients[1].calls == 3; }));

    for (const DWORD slot : {DWORD{2}, kSlots}) {
        CoreBase_CallTimerProxySoon(proxy, slot);  // free, or not a slot: passed over
    }
    CoreBase_CallTimerProxySoon(proxy + 1, 1);
    ASSERT_TRUE(Unregister(1));
    CoreBase_CallTimerProxySoon(proxy, 1);
    // Leaves time for an unwanted call to show up before the counts are compared.
    std::this_thread::sleep_for(Duration(50));
    EXPECT_EQ(clients[1].calls, 3);
    EXPECT_EQ(clients[2].calls, 0);
}

TEST_F(TimerProxy, TheThreadGoesWithTheLastSlotUnlessItIsKept)
{
    for (const BYTE keepThread : {0, 1}) {
        SCOPED_TRACE(int{keepThread});
        const size_t threads = ThreadCount();
        Create(kHour, keepThread);
        // Slots 0 and 1 without a kept thread, 2 and 3 with one: each client starts at zero calls,
        // so the wait below needs a new call. The second slot shows that the proxy works again
        // after it was empty.
        for (const DWORD slot : {2u * keepThread, 2u * keepThread + 1}) {
            ASSERT_TRUE(Register(slot));
            EXPECT_TRUE(RunUntil([&] { return clients[slot].calls > 0; }));
            ASSERT_TRUE(Unregister(slot));
            // Without keepThread the count must fall back to where it began; with it, the thread
            // stays although no slot is in use.
            EXPECT_TRUE(WaitUntil([&] { return (ThreadCount() > threads) == (keepThread == 1); }));
        }
        CoreBase_DestroyTimerProxy(proxy);
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }));
    }
}

TEST_F(TimerProxy, ACallbackMayUnregisterTheLastSlot)
{
    Create();
    Mailbox<BOOL> results;
    // Runs inside the slot's own callback, so unregistering must not wait for that callback to
    // end, or it would wait for itself.
    clients[0].action = [&] { results.Push(Unregister(0)); };
    for (size_t round = 1; round <= 2; ++round) {
        ASSERT_TRUE(Register(0));
        ASSERT_TRUE(RunUntil([&] { return results.Size() == 1; }));
        EXPECT_EQ(results.Pop(), TRUE);
    }
    // The action uses the local results, so the callbacks must have ended before it goes out of
    // scope; TearDown would come too late.
    CoreBase_DestroyTimerProxy(proxy);
}

TEST_F(TimerProxy, DestructionWaitsForCallbacksAndSoDoesAnOwnerThatUnregistersMeanwhile)
{
    Create();
    // This callback unregisters its own slot while the proxy is being destroyed, which must not
    // lock up either side.
    Block(0, [this] { Unregister(0); });
    Block(1);

    auto destroyed = std::async(std::launch::async, [&] { CoreBase_DestroyTimerProxy(proxy); });
    EXPECT_TRUE(StillWaiting(destroyed));
    auto unregistered = std::async(std::launch::async, [&] { Unregister(1); });
    // Slot 1 is still in its callback, so its owner is held up even though the destruction has
    // already begun.
    EXPECT_TRUE(StillWaiting(unregistered));
    release = true;
    destroyed.get();
    unregistered.get();
    EXPECT_FALSE(Register(2));
}

TEST(TimerProxyLifetime, NeedsTheCoreWhoseReleaseEndsTheProxiesThatAreLeft)
{
    const TIMER_PROXY_PARAM param{kSlots, kHour, nullptr, 0, 0, {}};
    EXPECT_EQ(CoreBase_CreateTimerProxy(&param), SDK_INVALID_ID);
    EXPECT_EQ(CoreBase_GetLastError(), kErrNotInitialised);

    size_t threads = 0;
    // Declared outside the core's scope, so it outlives the callbacks that use it.
    Client client;
    {
        const RunningCore core;
        threads = ThreadCount();
        const TIMER_PROXY_MEMBER member{0, &client, Client::Call};
        ASSERT_TRUE(CoreBase_RigisterTimerProxy(CoreBase_CreateTimerProxy(&param), &member));
        EXPECT_TRUE(RunUntil([&] { return client.calls > 0; }));
    }
    // The count was taken with the core running and before the proxy existed, so it must drop
    // below that number and not just return to it.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() < threads; }));
}

}  // namespace
