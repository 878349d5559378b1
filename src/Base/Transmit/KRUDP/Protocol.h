#pragma once

#include <cstdint>
#include <string_view>

#include "quarn/types.h"
#include "runtime/Clock.h"

// The arithmetic and timing that both protocols share. Times are in milliseconds.
namespace Ostrel {

constexpr DWORD kKRUDPRecvWait = 200;       // bounds the delay of a stop and of a keep-alive check
constexpr DWORD kKRUDPCheckPeriod = 1000;   // between keep-alive checks
constexpr DWORD kKRUDPConnectRepeat = 300;  // between connection requests
constexpr int32_t kKRUDPServerSilenceLimit = 90000;

// A client repeats its FIN until it is answered.
constexpr int kKRUDPFinTries = 5;
constexpr DWORD kKRUDPFinPause = 16;

// How far a lies ahead of b (negative: behind), for sequence numbers and ticks, which wrap at 2^32.
constexpr int32_t Ahead(DWORD a, DWORD b)
{
    return static_cast<int32_t>(a - b);
}

// A datagram's length as socket calls and log lines take it.
constexpr int Length(std::string_view datagram)
{
    return static_cast<int>(datagram.size());
}

// What tells a client's connection from its earlier ones: the low 32 bits of the time since 1970.
inline DWORD NewRecognizeCode()
{
    return static_cast<DWORD>(ZRT_TimeNow() / 1000);
}

}  // namespace Ostrel
