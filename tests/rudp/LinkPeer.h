#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/Bytes.h"
#include "tests/support/Socket.h"

namespace Testing {

// One end of a link-protocol connection, played byte by byte on a plain socket.
class LinkPeer {
public:
    enum Command { kHeartbeat, kHeartbeatRet, kData = 3, kAck, kSyn, kSynRet, kFin, kFinRet, kUpperData };

    explicit LinkPeer(uint16_t remotePort = 0) : port(remotePort) {}

    static std::string Head(size_t length, Command command, uint16_t linkId, int flag = 0)
    {
        return BigEndian(length, 2) + BigEndian(command, 1) + BigEndian(flag, 1) + BigEndian(linkId, 2);
    }

    // Each packet names the link that receives it: remoteId for what this end sends, ownId for what it expects.
    std::string Heartbeat(Command command, uint16_t to) const { return Head(12, command, to) + Zeros(2) + Code(); }
    std::string Fin(Command command, uint16_t to) const { return Head(16, command, to) + Zeros(6) + Code(); }
    std::string Upper(uint16_t to, const std::string& payload) const
    {
        return Head(10, kUpperData, to) + Code() + payload;
    }
    std::string Syn(uint16_t client, uint32_t window = 25) const
    {
        return Head(16, kSyn, client) + Zeros(6) + FromHex("00100000") + Code() + BigEndian(window, 4);
    }
    std::string SynRet(uint16_t child, uint16_t client) const
    {
        return Head(16, kSynRet, child) + BigEndian(client, 2) + Zeros(8) + Code();
    }
    static std::string Data(uint16_t to, uint32_t sequence, const std::string& payload, bool resent = false)
    {
        const std::string number = BigEndian(sequence, 4);
        return Head(16, kData, to, resent) + BigEndian(payload.size(), 2) + number + number + payload;
    }
    std::string Ack(uint16_t to, const std::vector<uint32_t>& entries) const
    {
        std::string ack = Head(12 + 4 * entries.size(), kAck, to) + Code() + BigEndian(entries.size(), 2);
        for (const uint32_t entry : entries) {
            ack += BigEndian(entry, 4);
        }
        return ack;
    }

    bool Send(const std::string& datagram) const { return socket.SendTo(datagram, port); }
    void SendData(uint32_t sequence, const std::string& payload) const { Send(Data(remoteId, sequence, payload)); }

    // The next datagram; empty when none came.
    std::string Receive(Duration limit = kPatience) const
    {
        const auto datagram = socket.ReceiveFrom(limit);
        return datagram ? datagram->bytes : "";
    }

    // Discards datagrams until this one comes.
    [[nodiscard]] bool Await(const std::string& expected) const
    {
        return WaitUntil([&] { return Receive(Duration(100)) == expected; });
    }

    // The client's handshake. Returns the SYN-ret.
    std::string Connect(uint32_t window = 25)
    {
        Send(Syn(ownId, window));
        const std::string answer = Receive();
        if (answer.size() == 20) {
            remoteId = static_cast<uint16_t>(ReadBigEndian(answer, 4, 2));
        }
        return answer;
    }

    // The server's handshake, up to its answer. Returns the SYN.
    std::string AwaitSyn()
    {
        const auto syn = socket.ReceiveFrom();
        if (!syn || syn->bytes.size() != 24) {
            return "";
        }
        port = syn->port;
        remoteId = static_cast<uint16_t>(ReadBigEndian(syn->bytes, 4, 2));
        code = static_cast<uint32_t>(ReadBigEndian(syn->bytes, 16, 4));
        return syn->bytes;
    }

    Socket socket = Socket::Udp();
    uint16_t port;
    uint32_t code = 0xC0DE0001;
    uint16_t ownId = 0x1234;
    uint16_t remoteId = 0xFFFF;

private:
    static std::string Zeros(size_t count) { return std::string(count, '\0'); }
    std::string Code() const { return BigEndian(code, 4); }
};

}  // namespace Testing
