// Linux only: it starts the example as a program.
#include <gtest/gtest.h>

#include "tests/publish/Device.h"
#include "tests/support/Environment.h"
#include "tests/support/posix/Process.h"

namespace Testing {
namespace {

TEST(PublishExample, PublishesAProgramAndPrintsItsProgress)
{
    const std::string material = RandomBytes(100000);
    WriteFile("material", material);
    const uint16_t port = FreePort();
    Process host({BuildPath("quarn-publish-host"), kLoopback, std::to_string(port), "hello", "material"});
    ASSERT_TRUE(host.WaitForOutput("Waiting"));

    Device device(port);
    device.Send(Device::PackageRequest(Device::kProgram));
    device.Step(24 + 32);
    device.Step(4);
    EXPECT_EQ(device.Step(5), "hello");
    device.Step(32);
    EXPECT_TRUE(device.ReceiveMaterial(material.size()) == material);
    device.Close();
    EXPECT_TRUE(host.WaitForOutput("100%"));
    EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
}  // namespace Testing
