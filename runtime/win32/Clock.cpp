/*
 * Reads the wall clock, two millisecond counters and the current time zone from Windows.
 */
#include "runtime/Platform.h"
#include "runtime/win32/System.h"

namespace Runtime {

int64_t SystemTimeNow()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return ToTimeValue(now);
}

uint32_t SystemTick()
{
    // The 32-bit count wraps to zero after about 49.7 days, so compare ticks by unsigned
    // difference.
    return GetTickCount();
}

uint64_t SystemTick64()
{
    LARGE_INTEGER frequency;
    LARGE_INTEGER counter;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart == 1000 || !QueryPerformanceCounter(&counter)) {
        return SystemTimeNow() / 1000;
    }
    // Whole seconds and the rest apart, or the product would overflow within days.
    const uint64_t u64Count = counter.QuadPart;
    const uint64_t u64Frequency = frequency.QuadPart;
    // At 10000000 counts a second, 25000000 counts give 2000000 + 500000 microseconds, which the
    // return line rounds to 2500 ms.
    const uint64_t u64Microseconds =
        u64Count / u64Frequency * 1000000 + u64Count % u64Frequency * 1000000 / u64Frequency;
    return (u64Microseconds + 500) / 1000;
}

LOCAL_ZONE CurrentZone()
{
    const CSystemErrorKeeper keeper;
    TIME_ZONE_INFORMATION zone;
    switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_UNKNOWN:
        // Windows counts the minutes from local time to UTC, hence the sign: a bias of -60 gives
        // 3600 seconds.
        return {-zone.Bias * 60, false};
    case TIME_ZONE_ID_STANDARD:
        return {-(zone.Bias + zone.StandardBias) * 60, false};
    case TIME_ZONE_ID_DAYLIGHT:
        return {-(zone.Bias + zone.DaylightBias) * 60, true};
    default:
        return {0, false};
    }
}

}  // namespace Runtime
