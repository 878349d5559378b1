#include "src/Base/Transmit/KRUDP/LinkPacket.h"

#include <algorithm>

#include "src/Base/Utils/ByteReader.h"

namespace Ostrel {
namespace {

constexpr size_t kHeadLength = 6;
constexpr size_t kFlagOffset = 3;
constexpr size_t kSynWindowOffset = 20;
constexpr WORD kHeartbeatLength = 12;
constexpr WORD kFinLength = 16;
constexpr WORD kSynLengthField = 16;  // although SYN has 24 bytes and SYN-ret 20
constexpr DWORD kSynConstant = 0x00100000;

template <typename Packet = LinkControlPacket>
Packet PackHead(size_t lengthField, BYTE byCommand, WORD wLinkId)
{
    Packet out;
    out.U16(static_cast<WORD>(lengthField)).U8(byCommand).U8(0).U16(wLinkId);
    return out;
}

std::optional<DWORD> U32At(std::string_view packet, size_t offset)
{
    CByteReader in(packet);
    in.Skip(offset);
    const DWORD dwValue = in.U32BE();
    return in.Ok() ? std::optional(dwValue) : std::nullopt;
}

}  // namespace

bool IsLinkPacket(std::string_view datagram)
{
    return datagram.size() >= 3 && static_cast<BYTE>(datagram[0]) < 0x80;
}

std::optional<KRUDP_LINK_HEAD> ParseLinkHead(std::string_view packet)
{
    CByteReader in(packet);
    const KRUDP_LINK_HEAD head{in.U16BE(), in.U8(), in.U8(), in.U16BE()};
    return in.Ok() ? std::optional(head) : std::nullopt;
}

std::optional<DWORD> ParseLinkCode(std::string_view packet)
{
    const auto head = ParseLinkHead(packet);
    if (!head) {
        return std::nullopt;
    }
    switch (head->byCommand) {
    case kLinkAck:
    case kLinkUpperData:
        return U32At(packet, 6);
    case kLinkHeartbeat:
    case kLinkHeartbeatRet:
        return U32At(packet, 8);
    case kLinkFin:
    case kLinkFinRet:
        return U32At(packet, 12);
    case kLinkSyn:
    case kLinkSynRet:
        return U32At(packet, 16);
    default:
        return std::nullopt;
    }
}

DWORD ParseLinkSynWindow(std::string_view packet)
{
    return U32At(packet, kSynWindowOffset).value_or(0);
}

std::optional<LINK_DATA> ParseLinkData(std::string_view packet)
{
    const auto head = ParseLinkHead(packet);
    if (!head || head->byCommand != kLinkData || head->wLength < kLinkDataHeadLength || head->wLength > packet.size()) {
        return std::nullopt;
    }
    CByteReader in(packet);
    in.Skip(kHeadLength);
    const WORD wPayloadLength = in.U16BE();
    const LINK_DATA data{in.U32BE(), packet.substr(head->wLength)};
    return wPayloadLength == data.payload.size() ? std::optional(data) : std::nullopt;
}

std::optional<LINK_ACK> ParseLinkAck(std::string_view packet)
{
    CByteReader in(packet);
    in.Skip(kHeadLength);
    LINK_ACK ack{};
    ack.dwRecognizeCode = in.U32BE();
    ack.wAnnounced = in.U16BE();
    if (!in.Ok()) {
        return std::nullopt;
    }
    ack.bComplete = in.Left() >= sizeof(DWORD) * ack.wAnnounced;
    ack.list.count = std::min<size_t>(ack.wAnnounced, kLinkMaxAckEntries);
    for (size_t i = 0; i < ack.list.count; ++i) {
        ack.list.entries[i] = in.U32BE();
    }
    return ack;
}

LinkControlPacket PackLinkHeartbeat(BYTE byCommand, WORD wLinkId, DWORD dwRecognizeCode)
{
    return PackHead(kHeartbeatLength, byCommand, wLinkId).U16(0).U32(dwRecognizeCode);
}

LinkControlPacket PackLinkFin(BYTE byCommand, WORD wLinkId, DWORD dwRecognizeCode)
{
    return PackHead(kFinLength, byCommand, wLinkId).U16(0).U32(0).U32(dwRecognizeCode);
}

LinkControlPacket PackLinkSyn(WORD wClientLink, DWORD dwRecognizeCode, DWORD dwWindow)
{
    LinkControlPacket out = PackHead(kSynLengthField, kLinkSyn, wClientLink);
    return out.U16(0).U32(0).U32(kSynConstant).U32(dwRecognizeCode).U32(dwWindow);
}

LinkControlPacket PackLinkSynRet(WORD wChildLink, WORD wClientLink, DWORD dwRecognizeCode)
{
    return PackHead(kSynLengthField, kLinkSynRet, wChildLink).U16(wClientLink).U32(0).U32(0).U32(dwRecognizeCode);
}

LinkControlPacket PackLinkAck(WORD wLinkId, DWORD dwRecognizeCode, const LINK_ACK_LIST& list)
{
    LinkControlPacket out = PackHead(kLinkAckHeadLength + sizeof(DWORD) * list.count, kLinkAck, wLinkId);
    out.U32(dwRecognizeCode).U16(static_cast<WORD>(list.count));
    for (size_t i = 0; i < list.count; ++i) {
        out.U32(list.entries[i]);
    }
    return out;
}

LinkUpperPacket PackLinkUpperData(WORD wLinkId, DWORD dwRecognizeCode, std::string_view payload)
{
    return PackHead<LinkUpperPacket>(kLinkUpperHeadLength, kLinkUpperData, wLinkId).U32(dwRecognizeCode).Bytes(payload);
}

void PackLinkData(char* pOut, WORD wLinkId, DWORD dwSequence, std::string_view payload)
{
    LinkControlPacket head = PackHead(kLinkDataHeadLength, kLinkData, wLinkId);
    head.U16(static_cast<WORD>(payload.size())).U32(dwSequence).U32(dwSequence);
    head.View().copy(pOut, kLinkDataHeadLength);
    payload.copy(pOut + kLinkDataHeadLength, payload.size());
}

void MarkLinkDataResent(char* pPacket)
{
    pPacket[kFlagOffset] = 1;
}

}  // namespace Ostrel
