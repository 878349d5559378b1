// Linux only: it starts the example as a program.
#include <gtest/gtest.h>

#include "tests/publish/Device.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"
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

// The device that the README shows, against the host, as a reader runs them.
TEST(PublishExample, HandsItsProgramToTheExampleDevice)
{
    WriteFile("material.bin", RandomBytes(100000));
    const uint16_t port = FreePort();
    Process host(
        {BuildPath("quarn-publish-host"), kLoopback, std::to_string(port), "Opening hours: 8 to 18", "material.bin"});
    ASSERT_TRUE(host.WaitForOutput("Waiting"));

    const Finished device =
        RunProgram({"python3", SourcePath("examples/display-device.py"), std::to_string(port), kLoopback, "."});
    EXPECT_EQ(device.status, 0) << device.errors;
    EXPECT_EQ(device.output,
              "The materials have 100000 bytes\n"
              "File 1, of type 2: 'Opening hours: 8 to 18'\n"
              "Material 2: 100000 bytes, written to ./material-2\n"
              "The program is complete\n");
    EXPECT_TRUE(ReadFile("material-2") == ReadFile("material.bin"));
    EXPECT_TRUE(host.WaitForOutput("100%"));
    EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
}  // namespace Testing
