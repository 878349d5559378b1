#include <ctime>

#include "runtime/Platform.h"

namespace Runtime {
namespace {

int64_t Microseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

int64_t SystemTimeNow()
{
    return Microseconds(CLOCK_REALTIME);
}

uint32_t SystemTick()
{
    return static_cast<uint32_t>(SystemTick64());
}

uint64_t SystemTick64()
{
    return static_cast<uint64_t>(Microseconds(CLOCK_MONOTONIC) + 500) / 1000;
}

LOCAL_ZONE CurrentZone()
{
    const CSystemErrorKeeper keeper;
    const time_t now = time(nullptr);
    tm local{};
    if (!localtime_r(&now, &local)) {
        return {0, false};
    }
    return {static_cast<int32_t>(local.tm_gmtoff), local.tm_isdst > 0};
}

}  // namespace Runtime
