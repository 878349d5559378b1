// Linux only: the openssl program and curl are the devices.
#include <gtest/gtest.h>

#include "tests/storage/StorageHost.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

// The refusal is all that the listener has to send, and the device waits for it without end.
TEST(OpenSslDevice, IsRefusedARenegotiationAtOnceWhileTheListenerServesOthers)
{
    const RunningService service(NET_QUARN_SS_DB_NONE);
    StorageHost host;
    ASSERT_TRUE(host.Https().Start());
    const std::string address = "127.0.0.1:" + std::to_string(host.Port());

    Process device({"openssl", "s_client", "-tls1_2", "-no_ign_eof", "-connect", address});
    ASSERT_TRUE(device.WaitForOutput("Verify return code")) << device.Errors();
    ASSERT_TRUE(device.Write("R\n"));
    EXPECT_TRUE(device.Wait().has_value()) << device.Output();
    EXPECT_NE(device.Errors().find("no renegotiation"), std::string::npos) << device.Errors();

    const Finished other = RunProgram({"curl", "-sS", "--noproxy", "*", "--cacert", CertificateFile("ca"), "-o",
                                       "/dev/null", "-w", "%{http_code}", "https://" + address + "/"});
    EXPECT_NE(other.output, "000") << other.errors;
}

}  // namespace
