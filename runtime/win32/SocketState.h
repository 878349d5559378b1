#pragma once

#include "runtime/SocketTable.h"
#include "runtime/win32/System.h"

namespace Runtime {

// What Winsock does not tell about a socket. A socket without an entry has the defaults.
struct SOCKET_STATE {
    bool bNonBlocking = false;
    bool bBoundToPort = false;
    bool bReadEnded = false;   // woken or shut down: waiting to read is over
    bool bWriteEnded = false;  // shut down: waiting to write is over
};

inline CSocketTable<SOCKET_STATE> g_socketStates;

inline SOCKET_STATE StateOf(ZRT_SOCKET socket)
{
    const auto state = g_socketStates.Lock(socket);
    return state ? *state : SOCKET_STATE{};
}

inline HANDLE HandleOf(ZRT_SOCKET socket)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(socket));
}

}  // namespace Runtime
