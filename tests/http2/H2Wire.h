#pragma once

#include <cstdint>
#include <string>

#include "tests/support/Bytes.h"
#include "tests/support/Socket.h"

// HTTP/2 for scripted peers, made without the library's own frames.
namespace Testing {

constexpr char kH2Preface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

enum H2Type : uint8_t {
    kData,
    kHeaders,
    kPriority,
    kRstStream,
    kSettings,
    kPushPromise,
    kPing,
    kGoAway,
    kWindowUpdate
};
enum H2Flags : uint8_t { kAck = 1, kEndStream = 1, kEndHeaders = 4, kPadded = 8, kWithPriority = 0x20 };

inline std::string H2Frame(uint8_t type, uint8_t flags, uint32_t stream, const std::string& payload = {})
{
    return BigEndian(payload.size(), 3) + BigEndian(type, 1) + BigEndian(flags, 1) + BigEndian(stream, 4) + payload;
}

// Header and payload; less when the peer closes or stays silent.
inline std::string ReceiveH2Frame(const Socket& socket)
{
    const std::string head = socket.Receive(9);
    return head.size() < 9 ? head : head + socket.Receive(ReadBigEndian(head, 0, 3));
}

}  // namespace Testing
