/*
 * Tests the life cycle of the core and of controllers built on CCtrlCoreBase: counted Init and
 * Fini, managers created on demand, per-thread errors, and settings that last for one run. Small
 * Manager and Controller classes count constructions, starts and releases, so that the tests can
 * tell how often each happened. Other tests restart the core under load and compare thread and
 * descriptor counts, or advance the tick and look for log lines. The settings tests work on a
 * running core through its accessors and compare the adapter choice with the system's own list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Clock.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Wait.h"

using namespace Ostrel;
using namespace Testing;

namespace {

// Runs the action on another thread and waits for its result. std::launch::async is needed: a
// deferred call would run on the asking thread and see that thread's own last error.
template <typename Action>
auto Elsewhere(Action action)
{
    return std::async(std::launch::async, action).get();
}

struct Manager : CMemberMgrBase {
    struct Member : CMemberBase {
        BOOL Start(void* pOnStop) override
        {
            // Copies the function, so the member does not depend on the caller's object after
            // Start.
            onStop = *static_cast<std::function<void()>*>(pOnStop);
            return TRUE;
        }
        BOOL Stop() override
        {
            onStop();
            return TRUE;
        }
        std::function<void()> onStop;
    };

    // Counts in the constructor, before CheckResource is asked, so a manager that is then rejected
    // counts as built too.
    Manager(std::atomic<int>* pBuilt, bool bSound) : CMemberMgrBase(4), sound(bSound) { ++*pBuilt; }
    BOOL CheckResource() override { return sound; }
    CMemberBase* NewMemoryObject(void*) override { return new Member; }

    const bool sound;
};

struct Controller : CCtrlCoreBase {
    BOOL InitAllResource() override
    {
        ++starts;
        return canStart || Fail(kErrBind);
    }
    // The order matters to the test of Fini below: when second is released, first is already gone.
    void ReleaseAllResource() override
    {
        ++releases;
        first.Release();
        second.Release();
    }
    DWORD GetVersion() override { return 0; }

    Manager* Get(CLazyObject<Manager>& manager, bool bSound = true) { return manager.GetManager("", &built, bSound); }

    bool canStart = true;
    int starts = 0;
    int releases = 0;
    std::atomic<int> built{0};
    CLazyObject<Manager> first{*this};
    CLazyObject<Manager> second{*this};
};

using ControllerBase = CoreFixture;
using CoreSettings = CoreFixture;

}  // namespace

TEST_F(ControllerBase, StartsOnTheFirstInitAndReleasesOnTheLastFini)
{
    Controller ctrl;
    EXPECT_FALSE(ctrl.Fini());
    EXPECT_EQ(LastError(), kErrNotInitialised);

    ctrl.canStart = false;
    EXPECT_FALSE(ctrl.Init());
    // The start itself failed with kErrBind, yet Init leaves kErrResource as the last error.
    EXPECT_EQ(LastError(), kErrResource);
    EXPECT_FALSE(ctrl.IsInit());

    ctrl.canStart = true;
    // Two Inits and one Fini leave one user, so the controller is still initialised and nothing
    // has been released.
    EXPECT_TRUE(ctrl.Init() && ctrl.Init() && ctrl.Fini() && ctrl.IsInit());
    EXPECT_EQ(ctrl.releases, 0);
    EXPECT_TRUE(ctrl.Fini());
    // One start for the failed attempt and one for the first successful Init. The second
    // successful Init added none.
    EXPECT_EQ(ctrl.starts, 2);
    EXPECT_EQ(ctrl.releases, 1);
}

TEST_F(ControllerBase, BuildsALazyManagerOnceAndTriesAgainAfterAFailure)
{
    Controller ctrl;
    ASSERT_TRUE(ctrl.Init());
    // The unsound manager is built, counted and rejected. The next line fails inside the factory
    // instead: the bad_alloc does not escape but becomes null and kErrResource.
    EXPECT_EQ(ctrl.Get(ctrl.first, false), nullptr);
    EXPECT_EQ(ctrl.first.Get("", []() -> std::unique_ptr<Manager> { throw std::bad_alloc(); }), nullptr);
    EXPECT_EQ(LastError(), kErrResource);

    // Eight threads ask at once for a manager that does not exist yet. They must all get the same
    // one, so built ends at 2: the rejected one and this one.
    std::vector<std::future<Manager*>> askers(8);
    for (auto& asker : askers) {
        asker = std::async(std::launch::async, [&] { return ctrl.Get(ctrl.first); });
    }
    for (auto& asker : askers) {
        EXPECT_EQ(asker.get(), ctrl.Get(ctrl.first));
    }
    EXPECT_EQ(ctrl.built, 2);
    ctrl.Fini();
    EXPECT_EQ(ctrl.first.Peek(), nullptr);
}

TEST_F(ControllerBase, LetsTheThreadsThatFiniJoinsAskForManagersWithoutCreatingAny)
{
    Controller ctrl;
    ASSERT_TRUE(ctrl.Init());
    ctrl.Get(ctrl.first);
    Manager* pSecond = ctrl.Get(ctrl.second);
    // Runs while Fini is stopping the member of second. Asking from another thread and waiting for
    // it would hang if Fini held a lock that the request needs.
    std::function<void()> onStop = [&] {
        Elsewhere([&] {
            EXPECT_FALSE(ctrl.IsInit());
            // first has been released and is not created again. second is still being released, so
            // it is still handed out.
            EXPECT_EQ(ctrl.Get(ctrl.first), nullptr);
            EXPECT_EQ(ctrl.Get(ctrl.second), pSecond);
        });
    };
    // The member gets index 0, and its Stop is what calls onStop during Fini.
    ASSERT_EQ(pSecond->AllocIndex2(nullptr, &onStop), 0);
    ctrl.Fini();
    EXPECT_EQ(ctrl.built, 2);
}

TEST(CoreLife, KeepsTheLastErrorPerThreadOnlyWhileItRuns)
{
    // While the core is stopped the error is shared by the process, so the other thread sees it.
    CoreBase_SetLastError(kErrParameter);
    EXPECT_EQ(Elsewhere(CoreBase_GetLastError), kErrParameter);

    for (int run = 0; run < 2; ++run) {
        {
            const RunningCore core;
            // A run starts without an error, whatever was set before it. From here on threads no
            // longer see each other's values, in either direction.
            EXPECT_EQ(CoreBase_GetLastError(), kErrNone);
            CoreBase_SetLastError(kErrBind);
            EXPECT_EQ(Elsewhere(CoreBase_GetLastError), kErrNone);
            Elsewhere([] { CoreBase_SetLastError(kErrSend); });
            EXPECT_EQ(CoreBase_GetLastError(), kErrBind);
        }
        EXPECT_EQ(CoreBase_GetLastError(), kErrNone);
    }
}

TEST(CoreLife, ForgetsSettingsAtTheLastFiniButFindsItsAddressesAgain)
{
    CCoreGlobalCtrlBase& core = *GetCoreGlobalCtrl();
    char szBefore[16];
    char szAfter[16];
    // The iconv slot gets the zlib library, which is known to load. The null from the same slot
    // after Fini shows that the path was forgotten.
    ASSERT_TRUE(CoreBase_SetDllPath(BASE_DLL_ICONV, ZlibLibrary().c_str()));
    ASSERT_TRUE(CoreBase_Init());
    EXPECT_NE(CoreBase_LoadDSo(BASE_DLL_ICONV), nullptr);
    core.GetLocalIPv4Str(szBefore);
    core.Settings().dwRecvTimeout = 1;
    core.SetProxyByID(31, {"10.0.0.1", 1080, {}});
    core.AddLogTag(kLogTagMqtt);
    CoreBase_Fini();

    PROXY_INFO proxy{};
    EXPECT_EQ(CoreBase_LoadDSo(BASE_DLL_ICONV), nullptr);
    EXPECT_EQ(core.GetRecvTimeout(), 5000u);
    // The lookup still succeeds for a valid index after Fini, but the record is blank. Adding a
    // tag or taking the SSL lock is refused outright.
    EXPECT_TRUE(core.GetProxyByID(31, &proxy));
    EXPECT_EQ(proxy.wPort, 0);
    EXPECT_FALSE(core.IsLogTagOn(kLogTagMqtt));
    EXPECT_FALSE(core.AddLogTag(kLogTagMqtt));
    EXPECT_FALSE(core.SSLLock());
    EXPECT_EQ(core.GetLinkPoolIndex(), -1);

    const RunningCore again;
    core.GetLocalIPv4Str(szAfter);
    EXPECT_STREQ(szAfter, szBefore);
}

TEST(CoreLife, RestartsUnderCallingThreadsAndLeavesNothingBehind)
{
    const TempDir logs;
    const auto run = [&] {
        const RunningCore core;
        CoreBase_SetLogToFile(kLogLevelInfo, logs.Path().c_str(), TRUE);
        LogInfo("running");
    };
    const auto runUnderLoad = [&](int runs) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> callers(3);
        for (auto& caller : callers) {
            // The first caller also restarts the core, so its runs overlap those of the main
            // thread and the last Fini may come from either.
            caller = std::thread([&, bRestarts = &caller == &callers[0]] {
                while (!stop) {
                    DWORD dwMode = 0;
                    CoreBase_GetNagleMode(&dwMode);
                    CoreBase_AddLogTag(kLogTagLink);
                    LogTagged(kLogTagLink, "error %d", CoreBase_GetLastError());
                    // An array of length zero is allocated and freed on purpose, also at moments
                    // when the core is stopped.
                    CoreBase_DelArray(CoreBase_NewArray(0));
                    if (bRestarts) {
                        run();
                    }
                    std::this_thread::yield();
                }
            });
        }
        for (int i = 0; i < runs; ++i) {
            run();
            std::this_thread::sleep_for(Duration(3));
        }
        stop = true;
        for (auto& caller : callers) {
            caller.join();
        }
    };

    runUnderLoad(1);  // the system's libraries keep what they open on first use
    const size_t threads = ThreadCount();
    // MinGW's thread library gives a static mutex a handle when it is first contended. A leak would show twenty times.
    const size_t descriptors = DescriptorCount() + (OnWindows() ? 4 : 0);
    runUnderLoad(20);
    EXPECT_FALSE(GetCoreGlobalCtrl()->IsInit());
    // Waits instead of comparing at once, and accepts lower counts, since only growth points to a
    // leak.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads && DescriptorCount() <= descriptors; }))
        << ThreadCount() << " threads after " << threads << ", " << DescriptorCount() << " descriptors after "
        << descriptors;
}

// The period of the idle release counts on the tick, which goes on while the core is stopped: a host that restarts the
// core more often than once a minute still has its free memory returned.
TEST(CoreLife, ReturnsFreeMemoryEachMinuteHoweverOftenItRestarts)
{
    // Neither step reaches a minute alone, but 40000 + 30000 = 70000 ms does. The release is
    // therefore expected in the second run, and only if the period carries over the restart.
    for (const uint64_t milliseconds : {40000, 30000}) {
        const TempDir logs;
        const RunningCore core;
        CoreBase_SetLogToFile(kLogLevelDebug, logs.Path().c_str(), TRUE);
        ZRT_AdvanceTimeTick(milliseconds);
        if (milliseconds == 30000) {
            EXPECT_TRUE(WaitUntil(
                [&] { return ReadFile(logs / "SdkLog_1_W.log").find("Free Heap Released") != std::string::npos; }));
        }
        CoreBase_SetLogToFile(kLogLevelOff, nullptr, TRUE);
    }
}

TEST_F(CoreSettings, HandsOutRecordsByType)
{
    // Filled with nines so that a field left unwritten would show up in the comparison.
    IDLE_RELEASE_CFG idle{9, 9, 9};
    EXPECT_TRUE(Core().GetSDKLocalCfg(kLocalCfgIdleRelease, &idle));
    EXPECT_EQ(std::make_tuple(idle.dwRes, idle.dwBoostReleaseTime, idle.dwPoolReleaseTime), std::make_tuple(0, 60, 0));

    Core().Settings().struUdpPortRange = PORT_RANGE_CFG{7000, 7009};
    PORT_RANGE_CFG range{};
    EXPECT_TRUE(Core().GetSDKLocalCfg(kLocalCfgUdpPortRange, &range));
    EXPECT_EQ(range.wEnd, 7009);

    PROXY_TABLE proxies{};
    EXPECT_TRUE(Core().SetProxyByID(5, {"10.0.0.1", 1080, {}}));
    EXPECT_TRUE(Core().GetSDKLocalCfg(kLocalCfgProxyTable, &proxies));
    EXPECT_STREQ(proxies[5].szIP, "10.0.0.1");
    // Valid indexes run from 0 to 31, so 32 and -1 are the nearest ones outside.
    EXPECT_FALSE(Core().GetProxyByID(32, &proxies[0]));
    EXPECT_FALSE(Core().GetProxyByID(-1, &proxies[0]));

    EXPECT_FALSE(Core().GetSDKLocalCfg(3, &idle));
    EXPECT_EQ(LastError(), kErrParameter);
    EXPECT_FALSE(Core().GetSDKLocalCfg(kLocalCfgSsl, nullptr));
    EXPECT_FALSE(CoreBase_SetDllPath(kBaseDllCount, "x"));
    // An overlong path is accepted when set; the failure comes when the library is loaded.
    EXPECT_TRUE(CoreBase_SetDllPath(BASE_DLL_QOS, std::string(300, 'x').c_str()));
    EXPECT_EQ(CoreBase_LoadDSo(BASE_DLL_QOS), nullptr);
}

TEST_F(CoreSettings, HoldsThirtyTwoDistinctLogTags)
{
    EXPECT_FALSE(Core().AddLogTag(0));
    for (DWORD dwTag = 1; dwTag <= 32; ++dwTag) {
        // Adding a tag twice succeeds without using a second place. If it did use one, the 32 tags
        // would not fit.
        EXPECT_TRUE(Core().AddLogTag(dwTag) && Core().AddLogTag(dwTag));
    }
    EXPECT_FALSE(Core().AddLogTag(33));
    EXPECT_TRUE(Core().IsLogTagOn(32));
    EXPECT_FALSE(Core().IsLogTagOn(33));
    CoreBase_ClearLogTag();
    // Tag 0 cannot be added, and it must not read as on once the table is empty either.
    EXPECT_FALSE(Core().IsLogTagOn(1) || Core().IsLogTagOn(0));
}

TEST_F(CoreSettings, ChoosesTheAdapterThatOwnsAnAddress)
{
    ZRT_ADAPTER_T* pAdapters = nullptr;
    ASSERT_EQ(ZRT_GetAdapterList(&pAdapters), 0);
    bool bHasAddress = false;
    std::string firstAddress;  // the first entry of the table, which the loopback address chooses
    BYTE byFirstMac[6] = {};
    for (const ZRT_ADAPTER_T* pAdapter = pAdapters; pAdapter; pAdapter = pAdapter->pNext) {
        // Stops at the first usable IPv4 address of the list. If there is none, the text stays
        // empty and the MAC all zeros, which is what the loopback check then expects.
        for (const ZRT_ADAPTER_ADDR_T* pNode = pAdapter->pIPv4List; pNode && firstAddress.empty();
             pNode = pNode->pNext) {
            const std::string text = pNode->szAddress;
            if (text != "127.0.0.1" && text != "0.0.0.0" && Utils_CheckIPString(pNode->szAddress)) {
                firstAddress = text;
                std::memcpy(byFirstMac, pAdapter->byHardwareAddr, sizeof byFirstMac);
            }
        }
    }
    for (const ZRT_ADAPTER_T* pAdapter = pAdapters; pAdapter; pAdapter = pAdapter->pNext) {
        bHasAddress |= pAdapter->pIPv6List != nullptr;
        ZRT_ADDR_T addr{};
        if (!pAdapter->pIPv4List || ZRT_MakeAddrByString(ZRT_AF_INET, pAdapter->pIPv4List->szAddress, 0, &addr) != 0 ||
            addr.dwIPv4 == 0) {
            continue;
        }
        bHasAddress = true;
        BYTE byMac[6];
        char szChosen[16];
        // GetLocalMac takes the address in host order, hence the conversion. The loopback address
        // is passed below as 0x7F000001 in the same form.
        Core().GetLocalMac(byMac, nullptr, ZRT_Ntohl(addr.dwIPv4), FALSE);
        Core().GetLocalIPv4Str(szChosen);
        EXPECT_STREQ(szChosen, pAdapter->pIPv4List->szAddress);
        EXPECT_EQ(std::memcmp(byMac, pAdapter->byHardwareAddr, sizeof byMac), 0);
    }
    ZRT_FreeAdapterList(pAdapters);

    BYTE byMac[6];
    char szChosen[16];
    Core().GetLocalMac(byMac, nullptr, 0x7F000001, FALSE);
    Core().GetLocalIPv4Str(szChosen);
    EXPECT_EQ(szChosen, firstAddress);
    EXPECT_EQ(std::memcmp(byMac, byFirstMac, sizeof byMac), 0);

    ZRT_AdvanceTimeTick(4000);
    // An adapter with nothing but an IPv6 address is enough for success; a machine without
    // addresses must get the error.
    EXPECT_EQ(Core().RefreshLocalIP(), bHasAddress ? 0 : -1);
    EXPECT_EQ(LastError(), bHasAddress ? kErrNone : kErrLocalAddresses);
}

TEST_F(CoreSettings, ReleasesIdlePoolMemoryFromTheTimerThread)
{
    const TempDir logs;
    CoreBase_SetLogToFile(kLogLevelDebug, logs.Path().c_str(), TRUE);
    CMemoryMgr& memory = *GetMemoryMgr();
    // One block is taken and given back, so the whole pool is idle. The count 77 makes its line in
    // the log easy to recognise.
    memory.DelMemory(memory.NewMemory(1, memory.CreateMemoryPool(1, 77, 77, FALSE)));

    Core().Settings().dwIdlePoolReleaseTime = 1;
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(logs / "SdkLog_1_W.log").find("ReleaseCount[77], AllocFromSysCount[0]") != std::string::npos;
    }));
    // Logging stops while the directory still exists: logs is a local and goes before the fixture
    // does.
    CoreBase_SetLogToFile(kLogLevelOff, nullptr, TRUE);
}
