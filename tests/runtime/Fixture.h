/*
 * Supplies the loopback sockets, addresses and connected pairs that the run-time tests start from.
 * Addresses feed the bound sockets, and a Connection joins one of those to a scripted peer. The
 * helpers report trouble through non-fatal expectations, so a test goes on with whatever they
 * return.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "runtime/Runtime.h"
#include "tests/support/Socket.h"

namespace Testing {

constexpr uint32_t kLong = kPatience.count();

// More than the system buffers between two loopback sockets whose sizes were set small.
constexpr size_t kFlood = 8 << 20;

inline ZRT_ADDR_T Address(const std::string& text, uint16_t port)
{
    ZRT_ADDR_T addr{};
    const int32_t family = text.find(':') == std::string::npos ? ZRT_AF_INET : ZRT_AF_INET6;
    EXPECT_EQ(ZRT_MakeAddrByString(family, text.c_str(), port, &addr), 0) << text;
    return addr;
}

inline COwnedSocket BoundSocket(int32_t type, const std::string& address = kLoopback)
{
    // Port 0 lets the system pick a free port; PortOf tells which one it was.
    const ZRT_ADDR_T addr = Address(address, 0);
    COwnedSocket socket(ZRT_CreateSocket(addr.wFamily, type, 0));
    EXPECT_EQ(ZRT_Bind(socket.Get(), &addr), 0);
    return socket;
}

inline uint16_t PortOf(const COwnedSocket& socket)
{
    ZRT_ADDR_T local{};
    EXPECT_EQ(ZRT_GetAddrBySockFd(socket.Get(), &local, nullptr), 0);
    return ZRT_GetAddrPort(&local);
}

// A run-time socket and the scripted peer at its other end.
struct Connection {
    explicit Connection(const std::string& address = kLoopback) : ours(BoundSocket(ZRT_SOCK_STREAM, address))
    {
        const Socket listener = Socket::Listen(0, address);
        // Set on the listener before the connect, because accepted sockets inherit the size from
        // it.
        listener.SetReceiveBuffer(0x20000);
        ZRT_SetBuffSize(ours.Get(), 0x20000, 0);
        const ZRT_ADDR_T addr = Address(address, listener.Port());
        EXPECT_EQ(ZRT_ConnectWithTimeOut(ours.Get(), &addr, kLong), 0);
        peer = listener.Accept();
    }

    COwnedSocket ours;
    Socket peer;
};

class StartedRuntime : public testing::Test {
protected:
    StartedRuntime() { EXPECT_EQ(ZRT_Init(), 0); }
    ~StartedRuntime() override { ZRT_Fini(); }
};

}  // namespace Testing
