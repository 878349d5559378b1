#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/Bytes.h"
#include "tests/support/Socket.h"

namespace Testing {

// One end of an RUDP connection, played byte by byte on a plain socket. It never resends.
class RudpPeer {
public:
    enum Type { kData, kInit, kInitAck, kAck = 4, kFin, kFinRet, kHeart, kHeartRet, kInvalid };
    enum Position { kFirst, kMiddle, kLast, kWhole };
    static constexpr size_t kUnit = 1438;

    // The port is the other end's. Peers made in one process differ in their code.
    explicit RudpPeer(uint16_t remotePort = 0, const std::string& host = kLoopback)
        : socket(Socket::Udp(0, host)), address(host), port(remotePort), code(0xC0DE0000 + socket.Port())
    {}

    static std::string Head(int length, int type, int topBits, uint16_t sessionId, uint32_t number)
    {
        return "RUDP" + BigEndian(length, 1) + BigEndian(topBits << 6 | type, 1) + BigEndian(sessionId, 2) +
               BigEndian(number, 4);
    }
    static int TypeOf(const std::string& packet) { return packet.size() < 12 ? -1 : packet[5] & 0x3F; }

    // What this end sends.
    std::string Init() const { return Head(12, kInit, version, ownId, code); }
    std::string Control(Type type) const { return Head(12, type, version, remoteId, code); }
    std::string Ack(uint32_t highest, uint32_t cumulative) const
    {
        return Control(kAck) + BigEndian(highest, 4) + BigEndian(cumulative, 4);
    }
    std::string Data(uint32_t sequence, const std::string& payload, Position position = kWhole) const
    {
        return DataBetween(ownId, remoteId, sequence, nextReceived - 1, payload, position);
    }

    // What the other end is expected to send.
    std::string TheirControl(Type type) const { return Head(12, type, version, ownId, code); }
    std::string TheirAck(uint32_t highest, uint32_t cumulative) const
    {
        return TheirControl(kAck) + BigEndian(highest, 4) + BigEndian(cumulative, 4);
    }
    std::string TheirData(uint32_t sequence, uint32_t ack, const std::string& payload, Position position = kWhole) const
    {
        return DataBetween(remoteId, ownId, sequence, ack, payload, position);
    }

    bool Send(const std::string& datagram) const { return socket.SendTo(datagram, port, address); }

    // The next datagram; empty when none came.
    std::string Receive(Duration limit = kPatience) const
    {
        const auto datagram = socket.ReceiveFrom(limit);
        return datagram ? datagram->bytes : "";
    }

    // The next packet of that type. Others are discarded.
    std::string Receive(Type type, Duration limit = kPatience) const
    {
        std::string packet;
        do {
            packet = Receive(limit);
        } while (!packet.empty() && TypeOf(packet) != type);
        return packet;
    }

    // The client's handshake. Returns the INIT-ACK.
    std::string Connect()
    {
        Send(Init());
        const std::string answer = Receive(kInitAck);
        if (answer.size() == 14) {
            remoteId = static_cast<uint16_t>(ReadBigEndian(answer, 12, 2));
        }
        nextSent = nextReceived = 0;
        return answer;
    }

    // The server's handshake, up to its answer. Returns the INIT.
    std::string AwaitInit()
    {
        const auto init = socket.ReceiveFrom();
        if (!init || init->bytes.size() != 12) {
            return "";
        }
        port = init->port;
        remoteId = static_cast<uint16_t>(ReadBigEndian(init->bytes, 6, 2));
        code = static_cast<uint32_t>(ReadBigEndian(init->bytes, 8, 4));
        return init->bytes;
    }
    std::string InitAck() const { return Control(kInitAck) + BigEndian(ownId, 2); }

    // Sends the next message, cut into units, and leaves the ACKs in the socket.
    void Write(const std::string& message)
    {
        for (size_t offset = 0; offset < message.size(); offset += kUnit) {
            const bool last = offset + kUnit >= message.size();
            const Position position = offset == 0 ? (last ? kWhole : kFirst) : (last ? kLast : kMiddle);
            Send(Data(nextSent++, message.substr(offset, kUnit), position));
        }
    }

    // Receives and acknowledges the next message. Packets other than DATA are discarded.
    std::optional<std::string> Read(Duration limit = kPatience)
    {
        std::string message;
        for (std::string unit; !(unit = Receive(kData, limit)).empty();) {
            const bool expected = ReadBigEndian(unit, 8, 4) == nextReceived;
            nextReceived += expected;
            Send(Ack(nextReceived - 1, nextReceived - 1));
            if (expected) {
                message += unit.substr(ReadBigEndian(unit, 4, 1));
                if (ReadBigEndian(unit, 5, 1) >> 6 >= kLast) {
                    return message;
                }
            }
        }
        return std::nullopt;
    }

    Socket socket;
    std::string address;
    uint16_t port;
    uint32_t code;
    int version = 2;
    uint16_t ownId = 0x1234;
    uint16_t remoteId = 0xFFFF;
    uint32_t nextSent = 0;
    uint32_t nextReceived = 0;

private:
    std::string DataBetween(uint16_t from, uint16_t to, uint32_t sequence, uint32_t ack, const std::string& payload,
                            Position position) const
    {
        std::string rest = BigEndian(ack, 4);
        if (version >= 1) {
            rest += BigEndian(from, 2) + BigEndian(version, 1) + BigEndian(0, 1);
        }
        if (version >= 2) {
            rest += BigEndian(code, 4) + BigEndian(0, 4);
        }
        return Head(static_cast<int>(12 + rest.size()), kData, position, to, sequence) + rest + payload;
    }
};

}  // namespace Testing
