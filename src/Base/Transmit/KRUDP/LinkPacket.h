#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "src/Base/Transmit/KRUDP/FixedPacket.h"
#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"

// The packets of the link protocol; docs/protocols/rudp-link.md has the layouts.
namespace Ostrel {

enum : BYTE {
    kLinkHeartbeat = 0,
    kLinkHeartbeatRet = 1,
    kLinkData = 3,
    kLinkAck = 4,
    kLinkSyn = 5,
    kLinkSynRet = 6,
    kLinkFin = 7,
    kLinkFinRet = 8,
    kLinkUpperData = 9,
};

constexpr size_t kLinkDataHeadLength = 16;
constexpr size_t kLinkMaxPayload = kKRUDPMaxDatagram - kLinkDataHeadLength;
constexpr size_t kLinkUpperHeadLength = 10;
constexpr size_t kLinkMaxUpperData = 1500;
constexpr size_t kLinkAckHeadLength = 12;
constexpr size_t kLinkMaxAckEntries = 10;

// The head of every packet, decoded.
struct KRUDP_LINK_HEAD {
    WORD wLength;  // not the datagram's length for every command
    BYTE byCommand;
    BYTE byFlag;
    WORD wLinkId;  // of the receiver; in SYN and SYN-ret, of the sender
};

struct LINK_DATA {
    DWORD dwSequence;
    std::string_view payload;  // a view into the datagram
};

// An acknowledgement: the highest number received, the next one expected, then those missing in between.
struct LINK_ACK_LIST {
    size_t count;
    std::array<DWORD, kLinkMaxAckEntries> entries;
};

struct LINK_ACK {
    DWORD dwRecognizeCode;
    WORD wAnnounced;     // entries, by the packet's own count
    bool bComplete;      // the packet holds that many
    LINK_ACK_LIST list;  // the first ten of them
};

// False for a plain datagram.
bool IsLinkPacket(std::string_view datagram);

// Nothing when the packet is too short for it.
std::optional<KRUDP_LINK_HEAD> ParseLinkHead(std::string_view packet);

// The recognize code, from where the packet's command has it. Nothing when the packet ends before, or has none.
std::optional<DWORD> ParseLinkCode(std::string_view packet);

// 0 when the SYN is too short to carry one.
DWORD ParseLinkSynWindow(std::string_view packet);

// Nothing unless it is stream data whose head and payload lengths fit the datagram.
std::optional<LINK_DATA> ParseLinkData(std::string_view packet);

// Nothing when the packet ends before its entry count.
std::optional<LINK_ACK> ParseLinkAck(std::string_view packet);

using LinkControlPacket = CFixedPacket<kLinkAckHeadLength + sizeof(DWORD) * kLinkMaxAckEntries>;
using LinkUpperPacket = CFixedPacket<kLinkUpperHeadLength + kLinkMaxUpperData>;

LinkControlPacket PackLinkHeartbeat(BYTE byCommand, WORD wLinkId, DWORD dwRecognizeCode);  // or its answer
LinkControlPacket PackLinkFin(BYTE byCommand, WORD wLinkId, DWORD dwRecognizeCode);        // or its answer
LinkControlPacket PackLinkSyn(WORD wClientLink, DWORD dwRecognizeCode, DWORD dwWindow);
LinkControlPacket PackLinkSynRet(WORD wChildLink, WORD wClientLink, DWORD dwRecognizeCode);
LinkControlPacket PackLinkAck(WORD wLinkId, DWORD dwRecognizeCode, const LINK_ACK_LIST& list);
LinkUpperPacket PackLinkUpperData(WORD wLinkId, DWORD dwRecognizeCode, std::string_view payload);

// Writes kLinkDataHeadLength + payload.size() bytes.
void PackLinkData(char* pOut, WORD wLinkId, DWORD dwSequence, std::string_view payload);
void MarkLinkDataResent(char* pPacket);

}  // namespace Ostrel
