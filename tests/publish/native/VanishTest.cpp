// Linux only: a socket filter makes the device deaf, and the test shortens the system's probe timers.
#include <linux/filter.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "tests/publish/PublishFixture.h"

namespace Testing {
namespace {

// The library's end of the device's connection.
int ServerEndOf(const Device& device)
{
    for (int descriptor = 0; descriptor < 1024; ++descriptor) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == device.Port()) {
            return descriptor;
        }
    }
    return -1;
}

// From now on the device answers nothing, and has nothing to send again. Gives the error with which the kernel refused
// the filter (some refuse it without CAP_NET_ADMIN), 0 once it is on, and -1 when the device's data was never
// acknowledged.
int CutPower(const Device& device)
{
    const int descriptor = static_cast<int>(device.Handle());
    if (!WaitUntil([&] {
            int unacknowledged = 0;
            return ioctl(descriptor, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged == 0;
        })) {
        return -1;
    }
    sock_filter dropAll = BPF_STMT(BPF_RET | BPF_K, 0);
    const sock_fprog program{1, &dropAll};
    return setsockopt(descriptor, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0 ? 0 : errno;
}

using VanishedDevice = PublishFixture;

TEST_F(VanishedDevice, FailsItsUpgradeAndGivesBackItsUnit)
{
    WriteFile(firmwarePath, "firmware");
    Listen(true);
    const Device device(port);
    EXPECT_EQ(device.Receive(12), Words({8}) + "firmware");
    device.UpgradeStatus(1001);
    ASSERT_TRUE(StateBecomes(1001));

    const int refused = CutPower(device);
    if (refused > 0) {
        GTEST_SKIP() << "The kernel refuses a socket filter here: " << std::strerror(refused);
    }
    ASSERT_EQ(refused, 0) << "The device's data was never acknowledged";
    const int one = 1;
    for (const int timer : {TCP_KEEPCNT, TCP_KEEPINTVL, TCP_KEEPIDLE}) {
        ASSERT_EQ(setsockopt(ServerEndOf(device), IPPROTO_TCP, timer, &one, sizeof one), 0);
    }
    ASSERT_TRUE(StateBecomes(1002));

    const Device next(port);
    EXPECT_EQ(units.Pop(), 0u);
    EXPECT_EQ(units.Pop(), 0u);
}

}  // namespace
}  // namespace Testing
