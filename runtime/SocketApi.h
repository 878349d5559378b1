// The system's socket declarations, for the calls that are spelled alike everywhere. Not for other layers.
#pragma once

#include "runtime/Socket.h"

#ifdef _WIN32
#include "runtime/win32/System.h"
#else
#include "runtime/posix/System.h"
#endif

namespace Runtime {

static_assert(ZRT_AF_INET == AF_INET && ZRT_SOCK_STREAM == SOCK_STREAM && ZRT_SOCK_DGRAM == SOCK_DGRAM);
static_assert(sizeof(ZRT_NATIVE_ADDR_T) >= sizeof(sockaddr_storage));
static_assert(sizeof(ZRT_TIMEVAL_T) == sizeof(timeval));

inline int ToNativeFamily(int32_t iFamily)
{
    return iFamily == ZRT_AF_INET6 ? AF_INET6 : iFamily;
}

inline int32_t FromNativeFamily(int iFamily)
{
    return iFamily == AF_INET6 ? ZRT_AF_INET6 : iFamily;
}

inline sockaddr* AsSockaddr(ZRT_NATIVE_ADDR_T* pAddr)
{
    return reinterpret_cast<sockaddr*>(pAddr);
}

inline const sockaddr* AsSockaddr(const ZRT_NATIVE_ADDR_T* pAddr)
{
    return reinterpret_cast<const sockaddr*>(pAddr);
}

template <typename Value>
int32_t SetOption(ZRT_SOCKET socket, int iLevel, int iName, const Value& value)
{
    return setsockopt(socket, iLevel, iName, reinterpret_cast<const char*>(&value), sizeof value);
}

inline int32_t GetOption(ZRT_SOCKET socket, int iLevel, int iName, int& iValue)
{
    socklen_t length = sizeof iValue;
    return getsockopt(socket, iLevel, iName, reinterpret_cast<char*>(&iValue), &length);
}

// Takes the error that the socket holds: 0 for none.
inline uint32_t TakeSocketError(ZRT_SOCKET socket)
{
    int iError = 0;
    return GetOption(socket, SOL_SOCKET, SO_ERROR, iError) == 0 ? ToSystemError(iError) : ZRT_GetSystemLastError();
}

// Whether a gathered send may take the buffers.
inline bool IsGatherable(const ZRT_SEND_BUF_T* pBuffers, uint32_t dwCount)
{
    return dwCount <= ZRT_SEND_BUFS_MAX && ZRT_SendBufsLength(pBuffers, dwCount) >= 0;
}

}  // namespace Runtime
