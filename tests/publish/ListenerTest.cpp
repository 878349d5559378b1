#include <future>

#include "tests/publish/PublishFixture.h"
#include "tests/support/Environment.h"

namespace Testing {
namespace {

TEST(PublishService, NothingWorksBeforeInitOrAfterTheLastFini)
{
    const NET_QUARN_INFO_PUBLISH_PARAM param = {};
    DWORD value = 0;
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(NET_QIPS_Fini());
        EXPECT_FALSE(NET_QIPS_SetLogToFile(3, ".", TRUE));
        EXPECT_EQ(NET_QIPS_InfoPublishListen(&param), -1);
        EXPECT_FALSE(NET_QIPS_StopInfoPublisListen(0));
        EXPECT_FALSE(NET_QIPS_GetProgress(0, 0, &value));
        EXPECT_EQ(NET_QIPS_GetLastError(), 3u);

        EXPECT_TRUE(NET_QIPS_Init() && NET_QIPS_Init() && NET_QIPS_Fini());
        EXPECT_EQ(NET_QIPS_GetLastError(), 0u);
        EXPECT_TRUE(NET_QIPS_Fini());
    }
}

using PublishListener = PublishFixture;

TEST_F(PublishListener, RefusesBadArguments)
{
    Listen();
    const auto param = Param();
    DWORD value = 0;
    const std::function<bool()> calls[] = {
        [&] { return NET_QIPS_InfoPublishListen(nullptr) != -1; },
        [&] { return NET_QIPS_InfoPublishListen(&param) != -1; },
        [&] { return NET_QIPS_StopInfoPublisListen(100); },
        [&] { return NET_QIPS_GetProgress(listener, 0, nullptr); },
        [&] { return NET_QIPS_GetProgress(listener, -1, &value); },
        [&] { return NET_QIPS_GetUploadState(listener, 128, &value); },
        [&] { return NET_QIPS_GetUploadState(listener + 1, 0, &value); },
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(&call - calls);
        EXPECT_EQ(State(127), 0u);
        EXPECT_FALSE(call());
        EXPECT_EQ(NET_QIPS_GetLastError(), 17u);
    }

    // Only the same address text is taken; whether the system lets both listen is its matter.
    auto anyAddress = Param();
    std::strcpy(anyAddress.struAddress.szIP, "0.0.0.0");
    const LONG other = NET_QIPS_InfoPublishListen(&anyAddress);
    EXPECT_TRUE(other != -1 || NET_QIPS_GetLastError() != 17u);
}

TEST_F(PublishListener, WithoutACallbackNothingIsServed)
{
    for (const bool upgradeMode : {false, true}) {
        SCOPED_TRACE(upgradeMode ? "upgrade" : "package");
        auto param = Param(upgradeMode);
        param.fnCB = nullptr;
        const LONG handle = NET_QIPS_InfoPublishListen(&param);
        ASSERT_GE(handle, 0);
        const Device device(port);
        if (upgradeMode) {
            EXPECT_EQ(device.ReceiveToEnd(), "");
        } else {
            device.Send(Device::PackageRequest(Device::kProgram));
            EXPECT_FALSE(device.Readable(Duration(300)));
        }
        EXPECT_TRUE(NET_QIPS_StopInfoPublisListen(handle));
    }
}

TEST_F(PublishListener, AUnitIsTakenUntilTheHostHasReadItsFinalValue)
{
    Listen();
    const auto publish = [&] {
        const Device device(port);
        device.Send(Device::PackageRequest(Device::kProgram));
        const bool served = device.Receive(56) == Total(0) + EndHeader(5);
        device.ShutdownSend();
        EXPECT_TRUE(device.WaitForClose());
        return served;
    };
    for (DWORD unit = 0; unit < 128; ++unit) {
        ASSERT_TRUE(publish());
        EXPECT_EQ(units.Pop(), unit);
    }
    EXPECT_FALSE(publish());
    EXPECT_EQ(Progress(70), 100u);
    EXPECT_TRUE(publish());
    EXPECT_EQ(units.Pop(), 70u);
}

TEST_F(PublishListener, FiniEndsAWaitingGetterAndGivesEverythingBack)
{
    AddMaterial(1, 10);
    const auto run = [&] {
        Listen();
        const Device finished(port);
        finished.Send(Device::PackageRequest(Device::kProgram));
        finished.Step(56);
        finished.ReceiveMaterial(10);
        EXPECT_EQ(finished.Receive(32), EndHeader(5));
        const Device stalled(port);
        stalled.Send(Device::PackageRequest(Device::kProgram));
        stalled.Receive(56);

        DWORD progress = 0;
        auto getter = std::async(std::launch::async, NET_QIPS_GetProgress, listener, 0, &progress);
        EXPECT_EQ(getter.wait_for(Duration(100)), std::future_status::timeout);
        EXPECT_TRUE(NET_QIPS_Fini());
        getter.get();
        EXPECT_TRUE(stalled.WaitForClose());
    };
    run();
    const size_t threads = ThreadCount();
    const size_t descriptors = DescriptorCount();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(NET_QIPS_Init());
        run();
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads && DescriptorCount() <= descriptors; }));
}

}  // namespace
}  // namespace Testing
