// The monotonic tick, the wall clock and calendar time. A time value counts microseconds since 1970-01-01 00:00 UTC.
#pragma once

#include <cstdint>

struct ZRT_TIME_EXP_T {
    int32_t usec;
    int32_t sec;
    int32_t min;
    int32_t hour;
    int32_t mday;  // 1 to 31
    int32_t mon;   // 0 to 11
    int32_t year;  // since 1900
    int32_t wday;  // 0 is Sunday
    int32_t yday;  // 0 to 365
    int32_t isdst;
    int32_t gmtoff;  // seconds east of UTC
};

int64_t ZRT_TimeNow();

// Milliseconds since the system started. The 32-bit tick wraps after 49.7 days: compare differences.
uint32_t ZRT_GetTimeTick();
uint64_t ZRT_GetTimeTick64();

int64_t ZRT_TimeFromSeconds(uint64_t u64Seconds);

// The calendar form at iOffset seconds east of UTC, or in the machine's time zone.
int32_t ZRT_ExpTimeFromTime(int64_t i64Time, int32_t iOffset, ZRT_TIME_EXP_T* pOut);
int32_t ZRT_ExpTimeFromTimeLocal(int64_t i64Time, ZRT_TIME_EXP_T* pOut);

// For tests: move both ticks forward, or the wall clock either way, for the rest of the process. A sleep or wait that
// the system times is not cut short.
void ZRT_AdvanceTimeTick(uint64_t u64Milliseconds);
void ZRT_AdvanceTimeNow(int64_t i64Microseconds);
