// Linux only: Wine takes minutes for this many connections.
#include <atomic>
#include <vector>

#include "tests/links/LinkFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

TEST(AcceptSlots, AreNotUsedUpByRefusals)
{
    const RunningCore core;
    std::atomic<int> offered{0};
    const ServerLink server([&](SERVER_LINK_MSG&) {
        ++offered;
        return FALSE;
    });
    std::vector<Socket> peers(100);
    for (int connected = 0; connected <= 20480;) {
        for (Socket& peer : peers) {
            peer = Socket::Connect(server.port);
            ++connected;
        }
        ASSERT_TRUE(WaitUntil([&] { return offered == connected; })) << connected;
        for (Socket& peer : peers) {
            peer.Reset();  // leaves no port waiting
        }
    }
}

}  // namespace
