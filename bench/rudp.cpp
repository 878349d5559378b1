// How close both reliable-UDP protocols come, on loopback, to the rates that their pacing allows.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "tests/rudp/RudpObject.h"

namespace {

using namespace Ostrel;
using Clock = std::chrono::steady_clock;

struct Run {
    const char* pName;
    int type;
    size_t packetSize;
    size_t packetsPerMessage;
    int messages;
    double packetsPerSecond;  // the bound
};

// All of a run is queued at once, or as fast as the queue takes it, so the sender has a backlog throughout. The link's
// run fits its 2 MB ring, which would drop the excess.
constexpr Run kRuns[] = {
    {"link", ENUM_KRUDP_TYPE_LINK, 128, 1, 12000, 12 / 0.005},
    {"link", ENUM_KRUDP_TYPE_LINK, 1400, 1, 1400, 12 / 0.005},
    {"session", ENUM_KRUDP_TYPE_SESSION, 1438, 5, 300, 21 / 0.080},
    {"session", ENUM_KRUDP_TYPE_SESSION, 1438, 1, 1500, 21 / 0.080},
};

int Count(void* pUser, KRUDP_RECV_DATA* pData)
{
    if (pData->dwMsgType != ENUM_R_LINK_STATUS_STOP) {
        ++*static_cast<std::atomic<int>*>(pUser);
    }
    return 1;
}

bool Measure(const Run& run)
{
    std::atomic<int> received{0};
    const uint16_t port = Testing::FreePort();
    const Testing::RudpObject server(run.type, ENUM_KRUDP_MODE_SERVER);
    const Testing::RudpObject client(run.type, ENUM_KRUDP_MODE_CLIENT);
    if (!server.Listen(port, Count, &received) || !client.Connect(port)) {
        return false;
    }
    const std::string message(run.packetSize * run.packetsPerMessage, 'x');
    const auto start = Clock::now();
    for (int i = 0; i < run.messages; ++i) {
        if (client.Send(message, 30000) <= 0) {
            return false;
        }
    }
    if (!Testing::WaitUntil([&] { return received == run.messages; })) {
        return false;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = static_cast<double>(run.messages * run.packetsPerMessage) / seconds;
    std::printf("%-8s %5zu-byte messages: %6.0f packets/s, %6.0f KB/s, %.2f of the paced rate\n", run.pName,
                message.size(), rate, rate * static_cast<double>(run.packetSize) / 1000, rate / run.packetsPerSecond);
    return true;
}

}  // namespace

int main()
{
    bool ok = CoreBase_Init();
    for (const Run& run : kRuns) {
        ok = ok && Measure(run);
    }
    CoreBase_Fini();
    return ok ? 0 : 1;
}
