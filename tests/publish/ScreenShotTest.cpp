#include "tests/publish/PublishFixture.h"

namespace Testing {
namespace {

const std::string kShortStatus = FromHex("01000000");
const std::string kLongStatus = FromHex("10000000 00000000 00000001 00000000");

class ScreenShot : public PublishFixture {
protected:
    void SetUp() override { Listen(); }

    Device Announce(size_t length) const
    {
        Device device(port);
        device.Send(Device::ScreenShotRequest(static_cast<uint32_t>(length)));
        EXPECT_EQ(device.Receive(16), kLongStatus);
        return device;
    }

    void ExpectDelivery(const Device& device, const std::string& picture)
    {
        EXPECT_EQ(device.Receive(20), kShortStatus + kLongStatus);
        const Shot shot = shots.Pop().value();
        EXPECT_EQ(shot.info, 77u);
        EXPECT_TRUE(shot.picture == picture);
    }
};

TEST_F(ScreenShot, PiecesAsLongAsOtherMessagesAreStillPicture)
{
    const std::vector<std::string> pieces = {RandomBytes(100), Device::ScreenShotRequest(0x900000), "last"};
    const std::string picture = pieces[0] + pieces[1] + pieces[2];
    const Device device = Announce(picture.size());
    device.Send("ping");
    EXPECT_EQ(device.Receive(4), kShortStatus);
    for (const std::string& piece : pieces) {
        device.Send(piece);
        std::this_thread::sleep_for(Duration(50));  // only makes it likely that the pieces arrive apart
    }
    ExpectDelivery(device, picture);
}

TEST_F(ScreenShot, BlocksPastTheAnnouncedLengthAreDropped)
{
    StartLog();
    const Device oversized = Announce(0xA00001);
    oversized.Send("picture");
    EXPECT_TRUE(Logged("dwScreenTotalLen is 10485761, len invilad!"));

    const Device device = Announce(7);
    device.Send("too long");
    ASSERT_TRUE(Logged("pStruData->dwContentLen is 8"));
    device.Send("picture");
    ExpectDelivery(device, "picture");
    device.Send("another");
    EXPECT_TRUE(Logged("illegal data length"));
    EXPECT_EQ(shots.Size(), 0u);
}

TEST_F(ScreenShot, ConnectionsThatTheHostNeverPollsCostNoUnit)
{
    for (uint32_t round = 0; round < 140; ++round) {
        const std::string picture = RandomBytes(1000, round);
        Device devices[] = {Announce(picture.size()), Device(port), Device(port), Device(port), Device(port)};
        devices[0].Send(picture);
        ExpectDelivery(devices[0], picture);
        devices[1].Send(Device::Head(0xaf25d));
        devices[2].Send(RandomBytes(round + 1, round));
        devices[3].Send(Device::Head(0xaf259));
        for (const Device& device : devices) {
            device.ShutdownSend();
            ASSERT_TRUE(device.WaitForClose());
        }
    }
}

}  // namespace
}  // namespace Testing
