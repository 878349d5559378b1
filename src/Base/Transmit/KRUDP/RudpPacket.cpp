#include "src/Base/Transmit/KRUDP/RudpPacket.h"

#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

constexpr std::string_view kMagic = "RUDP";
constexpr int kTypeBits = 6;
constexpr BYTE kTypeMask = (1 << kTypeBits) - 1;
constexpr BYTE kVersionMask = 3;

template <typename Packet>
void PackHead(Packet& out, const KRUDP_RUDP_HEAD& head)
{
    out.Clear();
    out.Bytes(kMagic).U8(head.byHeadLength).U8(head.byPacketType | head.byTopBits << kTypeBits);
    out.U16(head.wSessionId).U32(head.dwNumber);
}

}  // namespace

std::optional<KRUDP_RUDP_HEAD> ParseRudpHead(std::string_view datagram)
{
    CByteReader in(datagram);
    const bool bMagic = in.Bytes(kMagic.size()) == kMagic;
    KRUDP_RUDP_HEAD head{};
    head.byHeadLength = in.U8();
    const BYTE byTypeAndTop = in.U8();
    head.byPacketType = byTypeAndTop & kTypeMask;
    head.byTopBits = byTypeAndTop >> kTypeBits;
    head.wSessionId = in.U16BE();
    head.dwNumber = in.U32BE();
    return bMagic && in.Ok() ? std::optional(head) : std::nullopt;
}

std::optional<RUDP_DATA_HEAD> ParseRudpDataHead(const KRUDP_RUDP_HEAD& head, std::string_view datagram)
{
    if (head.byHeadLength < kRudpDataHeadLength[0] || head.byHeadLength > datagram.size()) {
        return std::nullopt;
    }
    CByteReader in(datagram.substr(0, head.byHeadLength));
    in.Skip(kRudpHeadLength);
    RUDP_DATA_HEAD data{};
    data.dwAck = in.U32BE();
    data.wSenderSessionId = in.U16BE();
    data.byVersion = in.U8() & kVersionMask;
    in.Skip(1);
    data.dwRecognizeCode = in.U32BE();
    return data;
}

std::optional<RUDP_ACK> ParseRudpAck(std::string_view datagram)
{
    CByteReader in(datagram);
    in.Skip(kRudpHeadLength);
    const RUDP_ACK ack{in.U32BE(), in.U32BE()};
    return in.Ok() ? std::optional(ack) : std::nullopt;
}

std::optional<WORD> ParseRudpInitAck(std::string_view datagram)
{
    CByteReader in(datagram);
    in.Skip(kRudpHeadLength);
    const WORD wSessionId = in.U16BE();
    return in.Ok() ? std::optional(wSessionId) : std::nullopt;
}

RudpControlPacket PackRudpControl(BYTE byPacketType, BYTE byVersion, WORD wSessionId, DWORD dwRecognizeCode)
{
    RudpControlPacket out;
    PackHead(out, {kRudpHeadLength, byPacketType, byVersion, wSessionId, dwRecognizeCode});
    return out;
}

void PackRudpData(RudpDataPacket& out, const RUDP_IDENTITY& identity, BYTE byPosition, DWORD dwSequence, DWORD dwAck,
                  std::string_view payload)
{
    const BYTE byHeadLength = kRudpDataHeadLength[identity.byVersion];
    PackHead(out, {byHeadLength, KRUDP_S_DATA_PACKET, byPosition, identity.wRemoteSessionId, dwSequence});
    out.U32(dwAck);
    if (identity.byVersion >= 1) {
        out.U16(identity.wOwnSessionId).U8(identity.byVersion).U8(0);
    }
    if (identity.byVersion >= 2) {
        out.U32(identity.dwRecognizeCode).U32(0);
    }
    out.Bytes(payload);
}

std::optional<RudpControlPacket> PackRudpInvalid(const KRUDP_RUDP_HEAD& head, const RUDP_DATA_HEAD& data)
{
    if (head.byHeadLength == kRudpDataHeadLength[0]) {
        return std::nullopt;
    }
    if (head.byHeadLength == kRudpDataHeadLength[1]) {
        return PackRudpControl(KRUDP_S_INVALID_PACKET, data.byVersion, data.wSenderSessionId, kRudpNoRecognizeCode);
    }
    if (head.byHeadLength == kRudpDataHeadLength[2]) {
        return PackRudpControl(KRUDP_S_INVALID_PACKET, data.byVersion, data.wSenderSessionId, data.dwRecognizeCode);
    }
    LogError("Invalid byHeadLength");
    return PackRudpControl(KRUDP_S_INVALID_PACKET, 0, 0, 0);
}

}  // namespace Ostrel
