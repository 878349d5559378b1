#include "runtime/Clock.h"

#include <algorithm>
#include <atomic>
#include <iterator>

#include "runtime/Platform.h"

using namespace Runtime;

namespace {

constexpr int64_t kMicrosecondsPerSecond = 1000000;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kDaysFrom1601To1970 = 134774;
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPerCentury = 36524;
constexpr int64_t kDaysPer4Years = 1461;
constexpr int64_t kDaysPerYear = 365;
constexpr int32_t kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

std::atomic<uint64_t> s_u64TickAdvance{0};
std::atomic<int64_t> s_i64WallAdvance{0};

// Rounds down, also below zero, and leaves the remainder in i64Value.
int64_t TakeWhole(int64_t& i64Value, int64_t i64Unit)
{
    const int64_t i64Whole = i64Value / i64Unit - (i64Value % i64Unit < 0 ? 1 : 0);
    i64Value = (i64Value % i64Unit + i64Unit) % i64Unit;
    return i64Whole;
}

// For units of which the fourth is a day longer than the others.
int64_t TakeAtMostThree(int64_t& i64Days, int64_t i64Unit)
{
    const int64_t i64Whole = std::min<int64_t>(i64Days / i64Unit, 3);
    i64Days -= i64Whole * i64Unit;
    return i64Whole;
}

// 1601-01-01, a Monday, begins a 400-year cycle.
void FillDate(int64_t i64DaysSince1601, ZRT_TIME_EXP_T& out)
{
    int64_t i64Weekday = i64DaysSince1601 + 1;
    TakeWhole(i64Weekday, 7);
    out.wday = static_cast<int32_t>(i64Weekday);

    int64_t i64Days = i64DaysSince1601;
    int64_t i64Year = 1601 + 400 * TakeWhole(i64Days, kDaysPer400Years);
    i64Year += 100 * TakeAtMostThree(i64Days, kDaysPerCentury);
    i64Year += 4 * TakeWhole(i64Days, kDaysPer4Years);
    i64Year += TakeAtMostThree(i64Days, kDaysPerYear);
    out.year = static_cast<int32_t>(i64Year - 1900);
    out.yday = static_cast<int32_t>(i64Days);

    const bool bLeap = i64Year % 4 == 0 && (i64Year % 100 != 0 || i64Year % 400 == 0);
    const auto firstDayOf = [bLeap](int32_t iMonth) { return kDaysBeforeMonth[iMonth] + (bLeap && iMonth >= 2); };
    out.mon = std::size(kDaysBeforeMonth) - 1;
    while (firstDayOf(out.mon) > out.yday) {
        --out.mon;
    }
    out.mday = out.yday - firstDayOf(out.mon) + 1;
}

}  // namespace

int64_t ZRT_TimeNow()
{
    return SystemTimeNow() + s_i64WallAdvance;
}

uint32_t ZRT_GetTimeTick()
{
    return SystemTick() + static_cast<uint32_t>(s_u64TickAdvance);
}

uint64_t ZRT_GetTimeTick64()
{
    return SystemTick64() + s_u64TickAdvance;
}

int64_t ZRT_TimeFromSeconds(uint64_t u64Seconds)
{
    return static_cast<int64_t>(u64Seconds * kMicrosecondsPerSecond);
}

int32_t ZRT_ExpTimeFromTime(int64_t i64Time, int32_t iOffset, ZRT_TIME_EXP_T* pOut)
{
    if (!pOut) {
        return -1;
    }
    *pOut = {};
    pOut->usec = static_cast<int32_t>(i64Time % kMicrosecondsPerSecond);
    pOut->gmtoff = iOffset;

    int64_t i64Seconds = TakeWhole(i64Time, kMicrosecondsPerSecond) + iOffset;
    FillDate(TakeWhole(i64Seconds, kSecondsPerDay) + kDaysFrom1601To1970, *pOut);
    pOut->hour = static_cast<int32_t>(i64Seconds / 3600);
    pOut->min = static_cast<int32_t>(i64Seconds / 60 % 60);
    pOut->sec = static_cast<int32_t>(i64Seconds % 60);
    return 0;
}

int32_t ZRT_ExpTimeFromTimeLocal(int64_t i64Time, ZRT_TIME_EXP_T* pOut)
{
    const LOCAL_ZONE zone = CurrentZone();
    if (ZRT_ExpTimeFromTime(i64Time, zone.iOffset, pOut) != 0) {
        return -1;
    }
    pOut->isdst = zone.bDaylight;
    return 0;
}

void ZRT_AdvanceTimeTick(uint64_t u64Milliseconds)
{
    s_u64TickAdvance += u64Milliseconds;
}

void ZRT_AdvanceTimeNow(int64_t i64Microseconds)
{
    s_i64WallAdvance += i64Microseconds;
}
