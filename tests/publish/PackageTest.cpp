#include <filesystem>
#include <future>

#include "tests/publish/PublishFixture.h"
#include "tests/support/Environment.h"

namespace Testing {
namespace {

constexpr size_t kBlock = 36860;

class Package : public PublishFixture {
protected:
    Device Request(uint32_t type, uint64_t total)
    {
        Device device(port);
        device.Send(Device::PackageRequest(type));
        EXPECT_EQ(device.Receive(24), Total(total));
        unit = static_cast<LONG>(units.Pop().value());
        return device;
    }

    static void ExpectData(const Device& device, DWORD type, DWORD id, const std::string& bytes)
    {
        const auto length = static_cast<DWORD>(bytes.size());
        EXPECT_EQ(device.Step(32), Header(type, id, length));
        EXPECT_EQ(device.Step(4), Words({length}));
        EXPECT_EQ(device.Step(length), bytes);
    }

    static void ExpectMaterial(const Device& device, DWORD id, const std::string& bytes)
    {
        EXPECT_EQ(device.Step(32), Header(4, id, static_cast<DWORD>(bytes.size())));
        EXPECT_TRUE(device.ReceiveMaterial(bytes.size()) == bytes);
    }

    void ExpectSuccess(Device& device)
    {
        EXPECT_EQ(device.Receive(32), EndHeader(5));
        device.Close();
        EXPECT_EQ(Progress(unit), 100u);
        EXPECT_EQ(State(unit), 1u);
    }

    LONG unit = 0;
};

TEST_F(Package, AScheduleBringsItsDataFilesAndTheMaterialsThatTheDeviceAsksFor)
{
    AddData(1, 1, "schedule");
    const std::string first = AddMaterial(21, 2 * kBlock + 1);
    AddData(9, 2, "of no known type");
    AddMaterial(22, 10);
    const std::string last = AddMaterial(23, kBlock);
    AddData(7, 3, std::string("\0\r\n", 3));
    Listen();

    const struct {
        const char* name;
        std::vector<std::string> reply;
        bool asks;
    } cases[] = {
        {"ids in the reply", {Words({16, 5, 23, 21})}, true},
        {"ids apart", {Words({16, 5}), Words({23, 21})}, true},
        {"an id without a record", {Words({20, 5, 23, 99, 21})}, true},
        {"more announced than sent", {Words({0xFFFFFFFF, 5, 23, 21}) + "x"}, true},
        {"more sent than announced", {Words({16, 5, 23, 21, 22})}, true},
        {"a length that would wrap", {Words({4, 5, 23, 21})}, false},
        {"no list", {Words({8, 1})}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device = Request(Device::kSchedule, 0);
        ExpectData(device, 1, 1, "schedule");
        ExpectData(device, 7, 3, std::string("\0\r\n", 3));
        EXPECT_EQ(device.Receive(32), EndHeader(6));
        for (const std::string& block : c.reply) {
            device.Send(block);
            std::this_thread::sleep_for(Duration(20));  // only makes it likely that the blocks arrive apart
        }
        EXPECT_EQ(device.Receive(24), Total(c.asks ? first.size() + last.size() : 0));
        if (c.asks) {
            ExpectMaterial(device, 23, last);
            ExpectMaterial(device, 21, first);
        }
        ExpectSuccess(device);
        EXPECT_EQ(unit, 0);
    }

    const auto request = requests.Pop().value();
    EXPECT_EQ(request.dwPublishType, 1u);
    EXPECT_EQ(request.dwParam1, 0x01020304u);
    EXPECT_EQ(request.byParam3[31], 'n');
    EXPECT_EQ(request.dwParam4, 6u);
    EXPECT_EQ(request.byRes[3], 0);
}

TEST_F(Package, ASecondListChangesNothing)
{
    const std::string material = AddMaterial(21, 10);
    Listen();
    Device device = Request(Device::kSchedule, 0);
    EXPECT_EQ(device.Receive(32), EndHeader(6));
    device.Send(Words({12, 5, 21}));
    EXPECT_EQ(device.Receive(24 + 32), Total(10) + Header(4, 21, 10));
    device.Send(Words({8 + 4 * 200, 5}) + Words(std::vector<uint32_t>(200, 21)));
    EXPECT_EQ(device.ReceiveMaterial(10), material);
    ExpectSuccess(device);
}

TEST_F(Package, AProgramMayHaveMoreRecordsThanAByteCountsAndNoMaterial)
{
    for (DWORD id = 0; id < 300; ++id) {
        AddData(2, id, "page " + std::to_string(id));
    }
    Listen();
    Device device = Request(Device::kProgram, 0);
    for (DWORD id = 0; id < 300; ++id) {
        ExpectData(device, 2, id, "page " + std::to_string(id));
    }
    ExpectSuccess(device);
}

TEST_F(Package, AResumeOffsetHoldsForOneMaterialAndCountsAsProgress)
{
    const std::string resumed = AddMaterial(1, 3 * kBlock);
    const std::string whole = AddMaterial(2, kBlock);
    AddMaterial(3, kBlock);
    Listen();
    Device device = Request(Device::kProgram, 5 * kBlock);

    device.Receive(32);
    device.Resume(kBlock);
    std::string rest;
    device.ReceiveBlocks(2 * kBlock, [&](const std::string& block) {
        rest += block;
        EXPECT_TRUE(ProgressBecomes(static_cast<DWORD>(20 + 20 * rest.size() / kBlock)));
    });
    EXPECT_TRUE(rest == resumed.substr(kBlock));
    ExpectMaterial(device, 2, whole);
    EXPECT_EQ(device.Receive(32), Header(4, 3, kBlock));
    device.Resume(kBlock);
    ExpectSuccess(device);
}

TEST_F(Package, TotalsPassFourGigabytes)
{
    if (OnWindows()) {
        GTEST_SKIP() << "resize_file would write the gigabytes out; it makes a sparse file only on Linux";
    }
    constexpr DWORD kSize = 0xC0000000;
    for (const DWORD id : {1, 2}) {
        AddMaterial(id, 0);
        std::filesystem::resize_file(MaterialPath(id), kSize);
        files.back().dwFileLen = kSize;
    }
    Listen();
    Device device = Request(Device::kProgram, 2ull * kSize);
    for (const DWORD id : {1, 2}) {
        EXPECT_EQ(device.Receive(32), Header(4, id, kSize));
        device.Resume(kSize - 3);
        EXPECT_EQ(device.ReceiveMaterial(3), std::string(3, '\0'));
    }
    ExpectSuccess(device);
}

TEST_F(Package, ASilentDeviceIsStillServed)
{
    const std::string material = AddMaterial(1, 10);
    Listen();
    Device device(port);
    EXPECT_FALSE(device.Readable(Duration(5500)));  // past one receive time-out
    device.Send(Device::PackageRequest(Device::kProgram));
    EXPECT_EQ(device.Receive(24 + 32), Total(10) + Header(4, 1, 10));
    EXPECT_EQ(device.ReceiveMaterial(10), material);  // the header goes unanswered
    ExpectSuccess(device);
}

TEST_F(Package, ARequestOfTheWrongLengthOrOneTheHostRefusesMayBeRepeated)
{
    StartLog();
    Listen();
    Device device(port);
    device.Send(Device::PackageRequest(Device::kProgram) + "x");
    ASSERT_TRUE(Logged("Invalid dwContentLen[97]"));
    hostAgrees = false;
    device.Send(Device::PackageRequest(Device::kProgram));
    ASSERT_TRUE(units.Pop());
    hostAgrees = true;
    device.Send(Device::PackageRequest(Device::kProgram));
    EXPECT_EQ(device.Receive(24), Total(0));
    ExpectSuccess(device);
}

// The messages of a program of one data file and one material, up to the material's last length.
const size_t kSteps[] = {32, 4, 4, 32, 4, kBlock, 4};
constexpr size_t kFirstMaterialStep = 3;

TEST_F(Package, ARefusalOrALostConnectionEndsEveryStep)
{
    AddData(1, 1, "data");
    AddMaterial(2, kBlock + 1);
    Listen();
    for (size_t last = 0; last < std::size(kSteps); ++last) {
        for (const bool refuse : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "step " << last << (refuse ? " refused" : " lost"));
            Device device = Request(Device::kProgram, kBlock + 1);
            for (size_t step = 0; step < last; ++step) {
                device.Step(kSteps[step]);
            }
            device.Receive(kSteps[last]);
            if (refuse) {
                device.Status(42);
                EXPECT_FALSE(device.Readable(Duration(50)));
            }
            device.Close();
            EXPECT_TRUE(StateBecomes(2, unit));
            EXPECT_LT(Progress(unit), 100u);
        }
    }
}

TEST_F(Package, AFailedTransferKeepsItsStateAndStopEndsTheWaitForIt)
{
    AddData(1, 1, "data");
    AddMaterial(2, 10);
    const struct {
        size_t steps;
        std::string reply;
        const char* logged;
        DWORD state;
    } cases[] = {
        {0, Words({8, 42}), "m_signalExit Post, iIndex[0], dwStatus[42]", 42},
        {0, Words({8, 44, 1, 0, 0, 0, 0, 0}), "m_signalExit Post, iIndex[0], dwStatus[44]", 44},
        {kFirstMaterialStep, Words({10, 43, 0, 0, 0, 0, 0, 0}), "SendPublishMaterial fail!", 8},
        {kFirstMaterialStep, Words({11, 1, 0, 0, 0, 0, 0, 0}), "nFileReadLen is 10", 8},
    };
    StartLog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Listen();
        const Device device = Request(Device::kProgram, 10);
        for (size_t step = 0; step < c.steps; ++step) {
            device.Step(kSteps[step]);
        }
        device.Receive(32);
        device.Send(c.reply);
        ASSERT_TRUE(Logged(c.logged));

        std::atomic<DWORD> state{0};
        auto getter = std::async(std::launch::async, [&] {
            DWORD value = 0;
            while (NET_QIPS_GetUploadState(listener, unit, &value) && value <= 1) {
            }
            state = value;
        });
        EXPECT_EQ(getter.wait_for(Duration(500)), std::future_status::timeout);
        EXPECT_TRUE(NET_QIPS_StopInfoPublisListen(listener));
        getter.get();
        EXPECT_TRUE(state == c.state || state == 0) << state;  // 0: the getter's thread came after the stop
        EXPECT_TRUE(device.WaitForClose());
    }
}

TEST_F(Package, AnEmptyDataFileEndsThePublish)
{
    AddData(1, 1, "");
    AddMaterial(2, 10);
    StartLog();
    Listen();
    const Device device = Request(Device::kProgram, 10);
    EXPECT_EQ(device.Step(32), Header(1, 1, 0));
    EXPECT_EQ(device.Step(4), Words({0}));
    EXPECT_TRUE(Logged("SendProgramThread ,SendPublishFileData fail!"));
    EXPECT_FALSE(device.Readable(Duration(0)));
    EXPECT_EQ(State(unit), 0u);
    EXPECT_EQ(Progress(unit), 0u);
}

TEST_F(Package, AMaterialThatShrinksFailsTheTransfer)
{
    AddMaterial(1, 3 * kBlock);
    StartLog();
    Listen();
    Device device = Request(Device::kProgram, 3 * kBlock);
    device.Step(32);
    device.Step(4);
    device.Receive(kBlock);
    WriteFile(MaterialPath(1), "");
    device.Status(1);
    EXPECT_TRUE(Logged("SendProgramThread ,SendPublishMaterial fail!"));
    EXPECT_FALSE(device.Readable(Duration(0)));
}

TEST_F(Package, DevicesComeAndGoWhileTheHostPollsEveryUnit)
{
    const std::string material = AddMaterial(1, 2 * kBlock);
    Listen();
    const auto churn = [&] {
        std::vector<std::thread> devices;
        for (int i = 0; i < 24; ++i) {
            devices.emplace_back([&, i] {
                for (int round = 0; round < 3; ++round) {
                    const Device device(port);
                    device.Send(Device::PackageRequest(Device::kProgram));
                    device.Receive(24);
                    if ((i + round) % 2 == 0) {
                        ExpectMaterial(device, 1, material);
                    }
                }
            });
        }
        for (std::thread& device : devices) {
            device.join();
        }
    };
    std::atomic<bool> polling{true};
    std::thread host([&] {
        for (LONG i = 0; polling; i = (i + 1) % 128) {
            Progress(i);
            State(i);
        }
    });
    churn();
    polling = false;
    host.join();
    EXPECT_EQ(units.Size(), 72u);
}

}  // namespace
}  // namespace Testing
