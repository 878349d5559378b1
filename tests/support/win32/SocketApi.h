#pragma once

#include <winsock2.h>

#include <mswsock.h>
#include <ws2tcpip.h>

namespace Testing::SocketApi {

using Native = SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutdownSend = SD_SEND;

inline void Start()
{
    static WSADATA data;
    [[maybe_unused]] static const int started = WSAStartup(MAKEWORD(2, 2), &data);
}

inline Native Open(int family, int type)
{
    return socket(family, type, 0);
}

inline Native Accept(Native listener)
{
    return accept(listener, nullptr, nullptr);
}

inline void Close(Native handle)
{
    closesocket(handle);
}

inline bool Readable(Native handle, int milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle, &set);
    timeval limit{milliseconds / 1000, milliseconds % 1000 * 1000};
    return select(0, &set, nullptr, nullptr, &limit) > 0;
}

inline bool WasReset()
{
    return WSAGetLastError() == WSAECONNRESET;
}

}  // namespace Testing::SocketApi
