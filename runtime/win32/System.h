// The system's headers and what differs from Linux in the calls that both have.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <winsock2.h>

#include <windows.h>
#include <ws2tcpip.h>

#include <cstdint>

namespace Runtime {

void RunUnloadRoutine();

constexpr int32_t kLowestSocket = 1;
constexpr int kReportedBufferFactor = 1;

inline uint32_t ToSystemError(int iSocketError)
{
    return static_cast<uint32_t>(iSocketError);
}

inline int32_t ResultOf(BOOL bSucceeded)
{
    return bSucceeded ? 0 : -1;
}

inline uint64_t Join(DWORD dwHigh, DWORD dwLow)
{
    return uint64_t{dwHigh} << 32 | dwLow;
}

// Microseconds since 1970.
inline int64_t ToTimeValue(const FILETIME& time)
{
    constexpr int64_t kMicrosecondsFrom1601To1970 = 11644473600000000;
    return static_cast<int64_t>(Join(time.dwHighDateTime, time.dwLowDateTime) / 10) - kMicrosecondsFrom1601To1970;
}

}  // namespace Runtime
