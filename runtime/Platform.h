// What the portable half of the run-time asks of runtime/posix and runtime/win32. Not for other layers.
#pragma once

#include <cstdint>
#include <exception>

#include "runtime/Socket.h"
#include "runtime/Sync.h"

namespace Runtime {

constexpr uint32_t kErrorInterrupted = 10004;
constexpr uint32_t kErrorInvalidArgument = 10022;

// These four are called under the init lock.
bool StartSockets();
void StopSockets();
void LoadAdapterLibrary();
void UnloadAdapterLibrary();

void WriteToDebugger(const char* pText);

// Has a child that fork makes run the routine first, on its one thread. Windows has no fork, so there it does nothing.
void CallInForkedChild(void (*fnRoutine)());

int64_t SystemTimeNow();
uint32_t SystemTick();
uint64_t SystemTick64();

struct LOCAL_ZONE {
    int32_t iOffset;  // seconds east of UTC
    bool bDaylight;
};

// The zone that is in force now; UTC when the system does not say.
LOCAL_ZONE CurrentZone();

// Waits without limit, unless the listener is non-blocking.
ZRT_SOCKET AcceptConnection(ZRT_SOCKET listener, ZRT_NATIVE_ADDR_T* pPeer);

// pFrom may be null.
int32_t Receive(ZRT_SOCKET socket, void* pBuffer, int32_t iLength, ZRT_NATIVE_ADDR_T* pFrom);

int32_t SendDatagram(ZRT_SOCKET socket, const void* pBuffer, int32_t iLength, const ZRT_NATIVE_ADDR_T& to,
                     int32_t iToLength);

// Makes a result of getaddrinfo the system error.
void SetResolverError(int iResult);

inline int32_t FailWith(uint32_t dwError)
{
    ZRT_SetSystemLastError(dwError);
    return -1;
}

// Runs a caller's routine on one of our threads, where an escaping exception would end the host.
template <typename Routine>
void RunGuarded(const char* pWhere, Routine routine)
{
    try {
        routine();
    } catch (const std::exception& e) {
        ZRT_OutputDebug("%s exception!! %s", pWhere, e.what());
    }
}

}  // namespace Runtime
