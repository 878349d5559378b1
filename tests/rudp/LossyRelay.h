#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/Socket.h"

namespace Testing {

// A bad path between one client and a UDP server. The client talks to Port(). In each direction, each of three mishaps
// strikes the given share of the datagrams: loss, repetition, and being overtaken by the next one.
class LossyRelay {
public:
    // Sees every datagram first, on the relay's thread; true drops it.
    using Filter = std::function<bool(const std::string& bytes)>;

    LossyRelay(uint16_t serverPort, unsigned percent, const std::string& address = kLoopback, Filter drop = nullptr,
               uint32_t seed = 1)
        : m_address(address),
          m_serverPort(serverPort),
          m_percent(percent),
          m_drop(std::move(drop)),
          m_random(seed),
          m_socket(Socket::Udp(0, address))
    {
        m_socket.SetReceiveBuffer(1 << 20);
        m_thread = std::thread([this] { Run(); });
    }
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;
    ~LossyRelay()
    {
        m_stop = true;
        m_thread.join();
    }

    uint16_t Port() const { return m_socket.Port(); }

private:
    bool Strikes() { return m_random() % 100 < m_percent; }
    void Forward(const Datagram& datagram) const
    {
        m_socket.SendTo(datagram.bytes, datagram.port == m_serverPort ? m_clientPort : m_serverPort, m_address);
    }

    void Run()
    {
        std::optional<Datagram> held;
        while (!m_stop) {
            auto datagram = m_socket.ReceiveFrom(Duration(10));
            if (datagram) {
                if (datagram->port != m_serverPort) {
                    m_clientPort = datagram->port;
                }
                if ((m_drop && m_drop(datagram->bytes)) || Strikes()) {
                    continue;
                }
                if (!held && Strikes()) {
                    held = std::move(datagram);
                    continue;
                }
                Forward(*datagram);
                if (Strikes()) {
                    Forward(*datagram);
                }
            }
            if (held) {
                Forward(*held);
                held.reset();
            }
        }
    }

    const std::string m_address;
    const uint16_t m_serverPort;
    const unsigned m_percent;
    const Filter m_drop;
    std::mt19937 m_random;
    Socket m_socket;
    uint16_t m_clientPort = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace Testing
