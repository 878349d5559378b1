#pragma once

#include <string>
#include <utility>

#include "src/Base/Transmit/KRUDP/KRUDPInterface.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Text.h"
#include "tests/support/Socket.h"

namespace Testing {

inline Ostrel::KRUDP_SOCK_ADDR SockAddr(uint16_t port, const std::string& address = kLoopback)
{
    Ostrel::KRUDP_SOCK_ADDR addr{};
    Ostrel::CopyText(addr.szIP, address);
    addr.wPort = port;
    return addr;
}

inline int SendOn(int handle, const std::string& bytes, DWORD timeOut = 0)
{
    return Ostrel::COM_KRUDP_SendTo(handle, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()),
                                    nullptr, timeOut);
}

// Owns an endpoint, father link or client link, and reaches the client operations that have no C function.
class RudpObject {
public:
    RudpObject(int type, int mode, std::string address = kLoopback) : m_address(std::move(address))
    {
        Ostrel::KRUDP_LINK_NEW cond{};
        cond.iAf = m_address == kLoopback ? ZRT_AF_INET : ZRT_AF_INET6;
        cond.enumType = type;
        cond.enumMode = mode;
        m_handle = Ostrel::COM_KRUDP_Create(&cond);
    }
    RudpObject(const RudpObject&) = delete;
    RudpObject& operator=(const RudpObject&) = delete;
    ~RudpObject() { Close(); }

    int Handle() const { return m_handle; }
    bool Close() { return m_handle != -1 && Ostrel::COM_KRUDP_Close(std::exchange(m_handle, -1)); }

    bool Listen(uint16_t port, Ostrel::KRUDP_RECV_CB callback, void* user) const
    {
        const auto addr = SockAddr(port, m_address);
        return Ostrel::COM_KRUDP_Listen(m_handle, user, callback) && Ostrel::COM_KRUDP_Bind(m_handle, &addr);
    }

    bool Connect(uint16_t port, Duration limit = kPatience) const
    {
        const auto addr = SockAddr(port, m_address);
        return Ostrel::CRWGuard(m_handle).As()->ConnectRemote(&addr, static_cast<DWORD>(limit.count()));
    }

    int Send(const std::string& bytes, DWORD timeOut = 0) const { return SendOn(m_handle, bytes, timeOut); }

    // One call of RecvFrom; empty when it gave nothing.
    std::string TryReceive(DWORD timeOut, size_t capacity = 8192) const
    {
        std::string bytes(capacity, '\0');
        ZRT_ADDR_T from{};
        const int length = Ostrel::CRWGuard(m_handle).As()->RecvFrom(reinterpret_cast<BYTE*>(bytes.data()),
                                                                     static_cast<int>(capacity), &from, timeOut);
        return bytes.substr(0, length > 0 ? length : 0);
    }

    std::string Receive(size_t capacity = 8192) const
    {
        std::string bytes;
        return WaitUntil([&] { return !(bytes = TryReceive(100, capacity)).empty(); }) ? bytes : "";
    }

private:
    std::string m_address;
    int m_handle;
};

}  // namespace Testing
