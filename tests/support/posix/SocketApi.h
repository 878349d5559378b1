#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace Testing::SocketApi {

using Native = int;
constexpr int kSendFlags = MSG_NOSIGNAL;
constexpr int kShutdownSend = SHUT_WR;

inline void Start() {}

inline Native Open(int family, int type)
{
    return socket(family, type | SOCK_CLOEXEC, 0);
}

inline Native Accept(Native listener)
{
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

inline void Close(Native handle)
{
    close(handle);
}

inline bool Readable(Native handle, int milliseconds)
{
    pollfd entry{handle, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&entry, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

inline bool WasReset()
{
    return errno == ECONNRESET;
}

}  // namespace Testing::SocketApi
