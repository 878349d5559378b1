// Start and stop of the run-time, the system error, random numbers and the debugger output.
#pragma once

#include <cerrno>
#include <cstdint>

#include "runtime/Attributes.h"

using ZRT_INT32 = int32_t;
using ZRT_HANDLE = void*;

constexpr uint32_t ZRT_INFINITE = 0xFFFFFFFF;
constexpr uint32_t ZRT_MAX_PATH = 260;

// System errors that callers tell apart. They carry Windows's numbers on every platform.
constexpr uint32_t ZRT_ERROR_OPERATION_ABORTED = 995;
constexpr uint32_t ZRT_EWOULDBLOCK = 10035;
constexpr uint32_t ZRT_ENOTSOCK = 10038;
constexpr uint32_t ZRT_EMSGSIZE = 10040;
constexpr uint32_t ZRT_EADDRINUSE = 10048;
constexpr uint32_t ZRT_ECONNABORTED = 10053;  // also a broken pipe
constexpr uint32_t ZRT_ECONNRESET = 10054;
constexpr uint32_t ZRT_ENOBUFS = 10055;
constexpr uint32_t ZRT_ENOTCONN = 10057;
constexpr uint32_t ZRT_ETIMEDOUT = 10060;
constexpr uint32_t ZRT_ECONNREFUSED = 10061;

// Reference-counted. Sockets, name resolution and the adapter list need a started run-time; the rest does not.
int32_t ZRT_Init();
int32_t ZRT_Fini();

// The calling thread's system error, whoever set it (OpenSSL's own socket calls count). Almost any library call may
// overwrite it, so read it first and set it last.
uint32_t ZRT_GetSystemLastError();
void ZRT_SetSystemLastError(uint32_t dwError);

// The run-time's own per-thread error. No operation stores one, so this is 0.
uint32_t ZRT_GetLastError();

// Puts the system error back, as it was at construction, when the scope is left. Elsewhere than on Windows that error
// is errno, which is kept as it stands: that spares the translation to Windows's numbers on paths that every request
// passes.
class CSystemErrorKeeper {
public:
    CSystemErrorKeeper() = default;
    CSystemErrorKeeper(const CSystemErrorKeeper&) = delete;
    CSystemErrorKeeper& operator=(const CSystemErrorKeeper&) = delete;
#ifdef _WIN32
    ~CSystemErrorKeeper()
    {
        ZRT_SetSystemLastError(m_dwError);
    }

private:
    uint32_t m_dwError = ZRT_GetSystemLastError();
#else
    ~CSystemErrorKeeper()
    {
        errno = m_iErrno;
    }

private:
    int m_iErrno = errno;
#endif
};

// These draw on the system's cryptographic generator, never on a clock. ZRT_Rand and ZRT_RandBytesBatched take the
// bytes from a supply of the calling thread that is refilled from the generator in batches, for small draws that come
// often; ZRT_RandBytes asks the generator each time.
uint32_t ZRT_Rand();
int32_t ZRT_RandBytes(void* pBuffer, uint32_t dwSize);
int32_t ZRT_RandBytesBatched(void* pBuffer, uint32_t dwSize);

struct ZRT_UUID_T {
    uint32_t dwData1;
    uint16_t wData2;
    uint16_t wData3;
    uint8_t byData4[8];
};

// Makes a random (version 4) UUID.
int32_t ZRT_UuidCreate(ZRT_UUID_T* pUuid);

uint32_t ZRT_GetProcessorCount();

// Hands the heap's free pages back to the system, where the system lets a process ask. On Linux every arena of the C
// library gives back its free pages: memory that the threads of many connections freed stays with the heap otherwise,
// and under a changing load a process's resident size grows with each connection it ever served. On Windows it only
// compacts the process heap, which gives back little: the heap decommits free pages by its own rules as they are
// freed.
void ZRT_ReleaseFreeHeap();

// Write to the debugger output, which on Linux is standard error while a debugger is attached. ZRT_OutputDebug appends
// a line feed and replaces a text above 5118 characters by a notice. Both keep the system error.
void ZRT_OutputDebug(const char* pFormat, ...) ZRT_PRINTF_FORMAT(1, 2);
void ZRT_OutputDebugString(const char* pText);

// For tests: hands the debugger output to a function instead; null ends that.
using ZRT_DEBUG_SINK = void (*)(const char* pText);
void ZRT_SetDebugSink(ZRT_DEBUG_SINK fnSink);
