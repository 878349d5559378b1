// What an initialised core costs while nothing happens: first as it starts, then with the log and a timer proxy on.
#include <chrono>
#include <cstdio>
#include <thread>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseLog.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBaseTimer.h"
#include "tests/support/Environment.h"
#include "tests/support/Files.h"

namespace {

constexpr int kSeconds = 10;

void Measure(const char* pState)
{
    const double start = Testing::ProcessorSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    std::printf("%-24s %.2f%% of one processor, %.1f MB resident, %zu threads\n", pState,
                100 * (Testing::ProcessorSeconds() - start) / kSeconds, Testing::ResidentBytes() / 1e6,
                Testing::ThreadCount());
}

}  // namespace

int main()
{
    using namespace Ostrel;
    if (!CoreBase_Init()) {
        return 1;
    }
    Measure("initialised");

    const Testing::TempDir logs;
    CoreBase_SetLogToFile(kLogLevelInfo, logs.Path().c_str(), TRUE);
    LogInfo("idle");
    const TIMER_PROXY_PARAM param{6000, 5000, nullptr, 128, 0, {}};
    const TIMER_PROXY_MEMBER member{0, nullptr, [](void*) {}};
    if (!CoreBase_RigisterTimerProxy(CoreBase_CreateTimerProxy(&param), &member)) {
        return 1;
    }
    Measure("with log and timer proxy");
    CoreBase_Fini();
    return 0;
}
