#include "tests/support/Socket.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "SocketApi.h"

namespace Testing {
namespace {

constexpr size_t kLargestReceive = 65536;

struct Address {
    Address() = default;
    Address(const std::string& text, uint16_t port)
    {
        SocketApi::Start();
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* found = nullptr;
        if (getaddrinfo(text.c_str(), std::to_string(port).c_str(), &hints, &found) == 0) {
            size = static_cast<socklen_t>(found->ai_addrlen);
            std::memcpy(&storage, found->ai_addr, found->ai_addrlen);
            freeaddrinfo(found);
        }
    }

    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&storage); }

    // Both families keep the port in the same place.
    uint16_t Port() { return ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port); }

    std::string Text()
    {
        char text[INET6_ADDRSTRLEN] = "";
        getnameinfo(Get(), size, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
        return text;
    }

    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
};

SocketApi::Native Native(intptr_t handle)
{
    return static_cast<SocketApi::Native>(handle);
}

template <typename T>
void SetOption(intptr_t handle, int level, int name, T value)
{
    setsockopt(Native(handle), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

uint16_t FreePort()
{
    // A process claims a port by holding its twin in the range above.
    constexpr uint16_t kFirst = 12000;
    constexpr uint16_t kCount = 10000;
    static std::mutex mutex;
    static std::vector<Socket> claims;

    const std::lock_guard lock(mutex);
    for (std::random_device random;;) {
        const auto port = static_cast<uint16_t>(kFirst + random() % kCount);
        Socket claim = Socket::Udp(port + kCount);
        if (claim && Socket::Listen(port, "0.0.0.0") && Socket::Udp(port, "0.0.0.0")) {
            claims.push_back(std::move(claim));
            return port;
        }
    }
}

bool WaitForListener(uint16_t port, const std::string& address)
{
    return WaitUntil([&] { return static_cast<bool>(Socket::Connect(port, address)); });
}

Socket Socket::Connect(uint16_t port, const std::string& address)
{
    Address peer(address, port);
    Socket socket(static_cast<intptr_t>(SocketApi::Open(peer.storage.ss_family, SOCK_STREAM)));
    if (connect(Native(socket.m_handle), peer.Get(), peer.size) != 0) {
        return {};
    }
    SetOption(socket.m_handle, IPPROTO_TCP, TCP_NODELAY, 1);
    return socket;
}

Socket Socket::Bound(int type, uint16_t port, const std::string& address)
{
    Address local(address, port);
    Socket socket(static_cast<intptr_t>(SocketApi::Open(local.storage.ss_family, type)));
    return bind(Native(socket.m_handle), local.Get(), local.size) == 0 ? std::move(socket) : Socket();
}

Socket Socket::Listen(uint16_t port, const std::string& address)
{
    Socket socket = Bound(SOCK_STREAM, port, address);
    return socket && listen(Native(socket.m_handle), SOMAXCONN) == 0 ? std::move(socket) : Socket();
}

Socket Socket::Udp(uint16_t port, const std::string& address)
{
    return Bound(SOCK_DGRAM, port, address);
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    Close();
    m_handle = other.Release();
    return *this;
}

intptr_t Socket::Release()
{
    return std::exchange(m_handle, -1);
}

uint16_t Socket::Port() const
{
    Address local;
    getsockname(Native(m_handle), local.Get(), &local.size);
    return local.Port();
}

Socket Socket::Accept(Duration limit) const
{
    if (!Readable(limit)) {
        return {};
    }
    Socket socket(static_cast<intptr_t>(SocketApi::Accept(Native(m_handle))));
    SetOption(socket.m_handle, IPPROTO_TCP, TCP_NODELAY, 1);
    return socket;
}

bool Socket::Send(std::string_view bytes) const
{
    while (!bytes.empty()) {
        const auto sent = send(Native(m_handle), bytes.data(), static_cast<int>(bytes.size()), SocketApi::kSendFlags);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

bool Socket::Readable(Duration limit) const
{
    return *this && SocketApi::Readable(Native(m_handle), static_cast<int>(limit.count()));
}

bool Socket::Append(std::string& bytes, size_t most, Duration limit) const
{
    if (!Readable(limit)) {
        return false;
    }
    char buffer[kLargestReceive];
    const auto received = recv(Native(m_handle), buffer, static_cast<int>(std::min(most, sizeof buffer)), 0);
    if (received > 0) {
        bytes.append(buffer, static_cast<size_t>(received));
    }
    return received > 0;
}

std::string Socket::ReceiveSome(Duration limit) const
{
    std::string bytes;
    Append(bytes, kLargestReceive, limit);
    return bytes;
}

std::string Socket::Receive(size_t count, Duration limit) const
{
    std::string bytes;
    while (bytes.size() < count && Append(bytes, count - bytes.size(), limit)) {
    }
    return bytes;
}

std::string Socket::ReceiveThrough(std::string_view delimiter, Duration limit) const
{
    std::string bytes = Receive(delimiter.size(), limit);
    while (bytes.size() >= delimiter.size() &&
           std::string_view(bytes).substr(bytes.size() - delimiter.size()) != delimiter && Append(bytes, 1, limit)) {
    }
    return bytes;
}

std::string Socket::ReceiveToEnd(Duration limit) const
{
    return Receive(SIZE_MAX, limit);
}

bool Socket::WaitForClose(Duration limit) const
{
    while (Readable(limit)) {
        if (ReceiveSome(limit).empty()) {
            return true;
        }
    }
    return false;
}

bool Socket::EndsInReset(Duration limit) const
{
    char buffer[kLargestReceive];
    while (Readable(limit)) {
        const auto received = recv(Native(m_handle), buffer, sizeof buffer, 0);
        if (received <= 0) {
            return received < 0 && SocketApi::WasReset();
        }
    }
    return false;
}

bool Socket::EndsInOrder(Duration limit) const
{
    char buffer[kLargestReceive];
    while (Readable(limit)) {
        const auto received = recv(Native(m_handle), buffer, sizeof buffer, 0);
        if (received <= 0) {
            return received == 0;
        }
    }
    return false;
}

bool Socket::SendTo(std::string_view bytes, uint16_t port, const std::string& address) const
{
    Address peer(address, port);
    return sendto(Native(m_handle), bytes.data(), static_cast<int>(bytes.size()), 0, peer.Get(), peer.size) >= 0;
}

std::optional<Datagram> Socket::ReceiveFrom(Duration limit) const
{
    // A receive fails on Windows when an earlier datagram met a closed port.
    while (Readable(limit)) {
        char buffer[kLargestReceive];
        Address peer;
        const auto received = recvfrom(Native(m_handle), buffer, sizeof buffer, 0, peer.Get(), &peer.size);
        if (received >= 0) {
            return Datagram{std::string(buffer, static_cast<size_t>(received)), peer.Text(), peer.Port()};
        }
    }
    return std::nullopt;
}

void Socket::SetReceiveBuffer(int size) const
{
    SetOption(m_handle, SOL_SOCKET, SO_RCVBUF, size);
}

void Socket::ShutdownSend() const
{
    shutdown(Native(m_handle), SocketApi::kShutdownSend);
}

void Socket::Reset()
{
    SetOption(m_handle, SOL_SOCKET, SO_LINGER, linger{1, 0});
    Close();
}

void Socket::Close()
{
    if (*this) {
        SocketApi::Close(Native(Release()));
    }
}

}  // namespace Testing
