#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "quarn/types.h"
#include "src/Base/Transmit/KRUDP/FixedPacket.h"

// The packets of the session protocol; docs/protocols/rudp-session.md has the layouts.
namespace Ostrel {

enum : BYTE {
    KRUDP_S_DATA_PACKET = 0,
    KRUDP_S_INIT_PACKET = 1,
    KRUDP_S_INIT_ACK_PACKET = 2,
    KRUDP_S_RESERVED_PACKET = 3,
    KRUDP_S_ACK_PACKET = 4,
    KRUDP_S_FIN_PACKET = 5,
    KRUDP_S_FIN_RET_PACKET = 6,
    KRUDP_S_HEART_PACKET = 7,
    KRUDP_S_HEART_RET_PACKET = 8,
    KRUDP_S_INVALID_PACKET = 9,
};

// Where a DATA unit lies in its message.
enum : BYTE {
    kRudpFirstUnit = 0,
    kRudpMiddleUnit = 1,
    kRudpLastUnit = 2,
    kRudpWholeMessage = 3,
};

constexpr BYTE kRudpOwnVersion = 2;
constexpr WORD kRudpNoSession = 0xFFFF;
constexpr DWORD kRudpNoRecognizeCode = 0xFFFFFFFF;  // in an INVALID that answers DATA of version 1

constexpr size_t kRudpHeadLength = 12;
constexpr size_t kRudpAckLength = 20;
constexpr BYTE kRudpDataHeadLength[] = {16, 20, 28};  // by version
constexpr size_t kRudpMaxPayload = 1438;
constexpr size_t kRudpMaxDatagram = kRudpMaxPayload + kRudpDataHeadLength[kRudpOwnVersion];

// The head of every packet, decoded.
struct KRUDP_RUDP_HEAD {
    BYTE byHeadLength;
    BYTE byPacketType;
    BYTE byTopBits;   // DATA: the unit's position; else the sender's version
    WORD wSessionId;  // of the receiver; in INIT, of the sender
    DWORD dwNumber;   // DATA: the sequence number; else the recognize code
};

// What one end of a connection writes into its packets.
struct RUDP_IDENTITY {
    WORD wRemoteSessionId;
    WORD wOwnSessionId;
    BYTE byVersion;  // 0 to 2
    DWORD dwRecognizeCode;
};

// The fields that follow the common head in DATA. Those that a shorter head lacks are 0.
struct RUDP_DATA_HEAD {
    DWORD dwAck;
    WORD wSenderSessionId;
    BYTE byVersion;
    DWORD dwRecognizeCode;
};

struct RUDP_ACK {
    DWORD dwHighest;     // the highest number received
    DWORD dwCumulative;  // everything up to and including this one has been received
};

// Nothing for a plain datagram.
std::optional<KRUDP_RUDP_HEAD> ParseRudpHead(std::string_view datagram);

// Nothing unless the head length is at least 16 and within the datagram.
std::optional<RUDP_DATA_HEAD> ParseRudpDataHead(const KRUDP_RUDP_HEAD& head, std::string_view datagram);

// What follows the head of an ACK, and of an INIT-ACK (the server's session id). Nothing when the packet ends before.
std::optional<RUDP_ACK> ParseRudpAck(std::string_view datagram);
std::optional<WORD> ParseRudpInitAck(std::string_view datagram);

using RudpControlPacket = CFixedPacket<kRudpAckLength>;
using RudpDataPacket = CFixedPacket<kRudpMaxDatagram>;

// The caller appends what INIT-ACK and ACK have beyond the head.
RudpControlPacket PackRudpControl(BYTE byPacketType, BYTE byVersion, WORD wSessionId, DWORD dwRecognizeCode);

void PackRudpData(RudpDataPacket& out, const RUDP_IDENTITY& identity, BYTE byPosition, DWORD dwSequence, DWORD dwAck,
                  std::string_view payload);

// The answer to DATA that no session takes; nothing when the DATA names no sender.
std::optional<RudpControlPacket> PackRudpInvalid(const KRUDP_RUDP_HEAD& head, const RUDP_DATA_HEAD& data);

}  // namespace Ostrel
