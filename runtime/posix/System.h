// The system's headers and what differs from Windows in the calls that both have.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Runtime {

// A host that has closed its standard input gets descriptor 0 for a socket.
constexpr int32_t kLowestSocket = 0;

// Linux reports twice the size that was set, to account for its book-keeping.
constexpr int kReportedBufferFactor = 2;

// Gives a socket's errno the number that Winsock has for it, and leaves every other value alone.
uint32_t ToSystemError(int iErrno);

template <typename Call>
auto RetryInterrupted(Call call)
{
    auto result = call();
    while (result < 0 && errno == EINTR) {
        result = call();
    }
    return result;
}

// For the pthread calls, which return their error.
inline int32_t ResultOf(int iError)
{
    if (iError == 0) {
        return 0;
    }
    errno = iError;
    return -1;
}

}  // namespace Runtime
