#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "tests/publish/PublishFixture.h"
#include "tests/support/Environment.h"

namespace Testing {
namespace {

size_t Occurrences(const std::string& text, const std::string& word)
{
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
        ++count;
    }
    return count;
}

class Upgrade : public PublishFixture {
protected:
    Device Download() const
    {
        Device device(port);
        EXPECT_EQ(device.Receive(4), BigEndian(firmware.size(), 4));
        EXPECT_TRUE(device.Receive(firmware.size()) == firmware);
        EXPECT_TRUE(ProgressBecomes(99));
        return device;
    }

    const std::string firmware = RandomBytes(200000);
};

TEST_F(Upgrade, OnlyTheDeviceCompletesIt)
{
    WriteFile(firmwarePath, firmware);
    StartLog();
    Listen(true);
    Device device = Download();
    EXPECT_EQ(State(), 0u);
    device.Send(Words({1000, 1000}));
    ASSERT_TRUE(Logged("ProcessUpgradeStatus fail"));
    device.UpgradeStatus(1001);
    EXPECT_TRUE(StateBecomes(1001));
    device.UpgradeStatus(1000);
    EXPECT_TRUE(StateBecomes(1000));
    device.Close();
    EXPECT_TRUE(ProgressBecomes(100));
    EXPECT_EQ(State(), 1000u);

    device = Download();
    device.UpgradeStatus(1005);
    EXPECT_TRUE(Logged("[0]Upgrade failed state [1005]!"));
    device.Close();
    EXPECT_TRUE(StateBecomes(1005));
    EXPECT_EQ(Progress(), 99u);
}

TEST_F(Upgrade, AFinalStateStaysWhateverFollows)
{
    const struct {
        const char* name;
        std::vector<uint32_t> statuses;
        DWORD state;
        DWORD progress;
    } cases[] = {
        {"upgrading, then done", {1001, 1000}, 1000, 100},
        {"done, then upgrading", {1000, 1001}, 1000, 100},
        {"done, then failed", {1000, 1003}, 1000, 100},
        {"final but going on, then upgrading", {1008, 1001}, 1008, 99},
        {"final but going on, then done", {1008, 1000}, 1008, 99},
        {"final but going on, then failed", {1008, 1004}, 1008, 99},
        {"failed, then done", {1005, 1000}, 1005, 99},
        {"failed, then another failure", {1003, 1007}, 1003, 99},
        {"upgrading, then gone", {1001}, 1002, 99},
    };
    WriteFile(firmwarePath, firmware);
    StartLog();
    Listen(true);
    // One status to a receive, so each has to arrive before the next is sent.
    const auto statusesRead = [&] { return Occurrences(ReadFile(folder / "QPSSSdkLog_1_W.log"), "UPgrade Status"); };
    const auto closedAndRead = [&] {
        const DWORD state = State();
        return Progress() == 100 || (state != 0 && state != 1000 && state != 1001);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device device = Download();
        for (const uint32_t status : c.statuses) {
            const size_t before = statusesRead();
            device.UpgradeStatus(status);
            ASSERT_TRUE(WaitUntil([&] { return statusesRead() > before; }));
        }
        device.Close();
        ASSERT_TRUE(WaitUntil(closedAndRead)) << "a final value waits for the connection's end";
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Progress(), c.progress);
    }
}

TEST_F(Upgrade, StatusOneThousandAndEightIsFinalButTheFirmwareGoesOn)
{
    const std::string large = RandomBytes(16 << 20);  // more than the sockets hold, so the sending outlasts the status
    WriteFile(firmwarePath, large);
    Listen(true);
    Device device(port);
    EXPECT_EQ(device.Receive(4), BigEndian(large.size(), 4));
    device.UpgradeStatus(1008);
    EXPECT_TRUE(device.Receive(large.size()) == large);
    EXPECT_TRUE(ProgressBecomes(99));

    DWORD state = 0;
    auto getter = std::async(std::launch::async, NET_QIPS_GetUploadState, listener, 0, &state);
    EXPECT_EQ(getter.wait_for(Duration(100)), std::future_status::timeout);
    device.Close();
    EXPECT_TRUE(getter.get());
    EXPECT_EQ(state, 1008u);
}

TEST_F(Upgrade, AStartThatFailsClosesTheConnectionAndCostsNoUnit)
{
    Listen(true);
    const auto expectRefusals = [&] {
        for (int i = 0; i < 50; ++i) {
            const Device device(port);
            EXPECT_EQ(device.ReceiveToEnd(), "");
            EXPECT_EQ(units.Pop(), 0u);
            EXPECT_EQ(State(), 1002u);
        }
    };
    expectRefusals();  // no file
    WriteFile(firmwarePath, "");
    expectRefusals();
    if (!OnWindows()) {
        std::filesystem::resize_file(firmwarePath, (1ull << 32) + 5);
        expectRefusals();
    }
    WriteFile(firmwarePath, firmware);
    hostAgrees = false;
    expectRefusals();
    hostAgrees = true;
    Download();
}

TEST_F(Upgrade, ADeviceCannotClaimItOnAnOrdinaryListener)
{
    StartLog();
    Listen();
    const Device device(port);
    device.Send(Device::Head(0xFF));
    ASSERT_TRUE(Logged("Invalid dwCommand[255]"));
    device.UpgradeStatus(1000);
    device.ShutdownSend();
    EXPECT_TRUE(device.WaitForClose());
    EXPECT_EQ(State(), 0u);
    EXPECT_EQ(Progress(), 0u);
}

TEST_F(Upgrade, FiniReturnsWhileDevicesHaveStoppedReading)
{
    WriteFile(firmwarePath, std::string(16 << 20, 'f'));
    Listen(true);
    const Device devices[] = {Device(port), Device(port), Device(port)};
    for (const Device& device : devices) {
        EXPECT_EQ(device.Receive(5).size(), 5u);
    }
    EXPECT_TRUE(NET_QIPS_Fini());
    for (const Device& device : devices) {
        EXPECT_TRUE(device.WaitForClose());
    }
}

}  // namespace
}  // namespace Testing
