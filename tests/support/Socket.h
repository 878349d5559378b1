#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/Wait.h"

namespace Testing {

constexpr char kLoopback[] = "127.0.0.1";
constexpr char kLoopback6[] = "::1";

// A port that is free for TCP and UDP. It lies below the range that the system hands out, and no other test process is
// given it while this one lives.
uint16_t FreePort();

// Returns whether something came to accept connections on the port.
[[nodiscard]] bool WaitForListener(uint16_t port, const std::string& address = kLoopback);

struct Datagram {
    std::string bytes;
    std::string address;
    uint16_t port = 0;
};

// A plain blocking socket for scripted peers. A factory that fails gives one that is false.
class Socket {
public:
    static Socket Connect(uint16_t port, const std::string& address = kLoopback);
    static Socket Listen(uint16_t port = 0, const std::string& address = kLoopback);
    static Socket Udp(uint16_t port = 0, const std::string& address = kLoopback);

    Socket() = default;
    Socket(Socket&& other) noexcept : m_handle(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept;
    ~Socket() { Close(); }

    explicit operator bool() const { return m_handle != -1; }
    intptr_t Handle() const { return m_handle; }
    intptr_t Release();
    uint16_t Port() const;

    Socket Accept(Duration limit = kPatience) const;

    // Sends all of it, or returns false. Streams have Nagle's algorithm off.
    bool Send(std::string_view bytes) const;

    // These give what has arrived, which is less than was asked for when the peer closes or stays silent too long.
    std::string ReceiveSome(Duration limit = kPatience) const;
    std::string Receive(size_t count, Duration limit = kPatience) const;
    std::string ReceiveThrough(std::string_view delimiter, Duration limit = kPatience) const;
    std::string ReceiveToEnd(Duration limit = kPatience) const;

    bool Readable(Duration limit) const;

    // Discards what arrives; returns whether the peer closed or reset the connection.
    [[nodiscard]] bool WaitForClose(Duration limit = kPatience) const;
    // Reads to the end; whether that end was a reset rather than the peer's orderly close.
    [[nodiscard]] bool EndsInReset(Duration limit = kPatience) const;
    // Reads to the end; whether that end came within the time and was the peer's orderly close.
    [[nodiscard]] bool EndsInOrder(Duration limit = kPatience) const;

    bool SendTo(std::string_view bytes, uint16_t port, const std::string& address = kLoopback) const;
    std::optional<Datagram> ReceiveFrom(Duration limit = kPatience) const;

    void SetReceiveBuffer(int size) const;
    void ShutdownSend() const;
    void Reset();  // closes with a reset in place of a FIN
    void Close();

private:
    explicit Socket(intptr_t handle) : m_handle(handle) {}
    static Socket Bound(int type, uint16_t port, const std::string& address);

    // Appends one receive of at most that many bytes; false at the end of the stream or of the time.
    bool Append(std::string& bytes, size_t most, Duration limit) const;

    intptr_t m_handle = -1;
};

}  // namespace Testing
