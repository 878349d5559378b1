#pragma once

#include <cstdint>

#include "quarn/types.h"
#include "runtime/Attributes.h"
#include "src/Base/Utils/ErrorCodes.h"

// How every layer logs and fails. Any thread may call these, whether or not the core is running. A text is cut at 1023
// characters. Logging changes neither the last error nor the system's error.
namespace Ostrel {

constexpr DWORD kLogLevelOff = 0;
constexpr DWORD kLogLevelError = 1;
constexpr DWORD kLogLevelDebug = 2;
constexpr DWORD kLogLevelInfo = 3;

// A tagged line is written at debug level, and only while the log-switch file lists its tag.
constexpr DWORD kLogTagLink = 1;  // links of every kind and timer proxies
constexpr DWORD kLogTagConnection = 4;
constexpr DWORD kLogTagMqtt = 5;
constexpr DWORD kLogTagReliableUdp = 6;
constexpr DWORD kLogTagSecureLink = 7;
constexpr DWORD kLogTagCrypto = 10;
constexpr DWORD kLogTagMemory = 12;

ZRT_COLD void LogError(const char* pFormat, ...) ZRT_PRINTF_FORMAT(1, 2);
void LogDebug(const char* pFormat, ...) ZRT_PRINTF_FORMAT(1, 2);
void LogInfo(const char* pFormat, ...) ZRT_PRINTF_FORMAT(1, 2);
void LogTagged(DWORD dwTag, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);

// False when a line of that level would surely be dropped now, as a few reads show: for a line whose values cost to
// find.
bool LogWants(DWORD dwLevel);

// Writes one line, with its end added, to standard output and flushes it, so that a host whose output is a file or a
// pipe sees it at once. For what the library says before its log runs.
void PrintLine(const char* pFormat, ...) ZRT_PRINTF_FORMAT(1, 2);

// Sets the last error and returns FALSE. The second form logs at error level first.
ZRT_COLD BOOL Fail(DWORD dwError);
ZRT_COLD BOOL Fail(DWORD dwError, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);

// The same for a function that returns a handle or a count: the result is -1.
ZRT_COLD int FailHandle(DWORD dwError);
ZRT_COLD int FailHandle(DWORD dwError, const char* pFormat, ...) ZRT_PRINTF_FORMAT(2, 3);

// What "%X" prints of a pointer, to data or to a function: its low 32 bits.
template <typename T>
unsigned LogPtr(T* pointer)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace Ostrel
