// The MQTT packets of a device session, in both directions.
#include <algorithm>
#include <cstring>

#include "src/Base/Transmit/Mqtt/MqttServerSession.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

constexpr std::string_view kProtocolName = "MQTT";
constexpr BYTE kProtocolLevel = 4;
constexpr WORD kMinKeepAlive = 30;
constexpr WORD kMaxKeepAlive = 600;

constexpr BYTE kFlagReserved = 0x01;
constexpr BYTE kFlagCleanSession = 0x02;
constexpr BYTE kFlagWill = 0x04;
constexpr BYTE kFlagWillRetain = 0x20;
constexpr BYTE kFlagPassword = 0x40;
constexpr BYTE kFlagUserName = 0x80;

constexpr BYTE kConnectAccepted = 0;
constexpr BYTE kConnectWrongLevel = 1;
constexpr BYTE kConnectWrongIdentifier = 2;

constexpr BYTE kQosAtLeastOnce = 1;
constexpr WORD kMaxPublishTopic = 255;
constexpr WORD kMaxSubscribeTopic = 254;

// What one write of the link sends at most.
constexpr size_t kSegmentSize = 1460;

constexpr BYTE HeaderOf(DWORD dwMsgType)
{
    return static_cast<BYTE>(dwMsgType << 4);
}

}  // namespace

BOOL CMqttServerSession::RecvData(std::string_view data)
{
    using Result = CMqttFrameReader::Result;
    for (;;) {
        SMqttFrame frame = {};
        const Result result = m_frames.Next(data, frame);
        if (result == Result::kNeedMore) {
            return TRUE;
        }
        if (result == Result::kNoMemory) {
            Fail(kErrResource,
                 "[%d]CMqttServerSession::RecvData, NewArray m_pMsg Failed, m_dwNeedToRecv[%d], iFrameLen[%d]",
                 GetIndex(), m_frames.FrameSize(), m_frames.BodySize());
            break;
        }
        if (!AnalysisRecvData(result == Result::kFrame ? &frame : nullptr)) {
            LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::RecvData, ParserRecvData Failed, Addr[%s:%d]", GetIndex(),
                      m_szPeerIP, m_wPeerPort);
            break;
        }
    }
    m_frames.Reset();
    return FALSE;
}

BOOL CMqttServerSession::AnalysisRecvData(const SMqttFrame* pFrame)
{
    if (!pFrame) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::AnalysisRecvData, m_pMsg is NULL", GetIndex());
    }
    if (m_bLinkSucc) {
        return ParserMqttData(*pFrame);
    }

    // A CONNECT shares its type with AUTHENTICATION_I; only the protocol name tells them apart.
    CByteReader in(pFrame->body);
    in.Skip(sizeof(WORD));
    const std::string_view name = in.Bytes(kProtocolName.size());
    if (!in.Ok()) {
        return Fail(
            kErrBadData,
            "[%d]CMqttServerSession::AnalysisRecvData, Invalid Length, m_dwRecvLen[%d], m_dwHeaderLen[%d], Addr[%s:%d]",
            GetIndex(), pFrame->Size(), pFrame->dwHeaderLen, m_szPeerIP, m_wPeerPort);
    }
    return name == kProtocolName ? ParserConnectData(in) : ParserAuthData(*pFrame);
}

BOOL CMqttServerSession::ReadLength(CByteReader& in, WORD* pLength) const
{
    *pLength = in.U16BE();
    if (!in.Ok() || *pLength > in.Left()) {
        const auto dwLeft = static_cast<DWORD>(in.Left());
        return Fail(kErrBadData,
                    "[%d]CMqttServerSession::ReadLength, pRemainLen[%d] > 0, *pLength[%d] > pRemainLen[%d]", GetIndex(),
                    dwLeft, *pLength, dwLeft);
    }
    return TRUE;
}

BOOL CMqttServerSession::ParserConnectData(CByteReader& in)
{
    const BYTE byProtocolLevel = in.U8();
    if (byProtocolLevel != kProtocolLevel) {
        LogError("[%d]CMqttServerSession::ParserConnectData, Invalid byProtocolLevel[%d]", GetIndex(), byProtocolLevel);
        return in.Ok() ? RefuseConnect(kConnectWrongLevel) : Fail(kErrBadData);
    }
    const BYTE byFlags = in.U8();
    if (!CheckConnectFlag(byFlags)) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserConnectData, CheckConnectFlag Failed", GetIndex());
    }
    const WORD wKeepAlive = in.U16BE();
    if (wKeepAlive < kMinKeepAlive || wKeepAlive > kMaxKeepAlive) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserConnectData, Invalid wKeepAlive[%d]", GetIndex(),
                    wKeepAlive);
    }
    if (!ParserConnectPayload(in, byFlags)) {
        return FALSE;
    }

    m_bLinkSucc = true;
    LogInfo("[%d]CMqttServerSession::ParserConnectData, Addr[%s:%d], UserName[%s], wKeepAlive[%d]", GetIndex(),
            m_szPeerIP, m_wPeerPort, m_serial.c_str(), wKeepAlive);
    const bool bAcknowledged = SendConnectAck(kConnectAccepted) >= 0;
    if (!bAcknowledged) {
        LogError("[%d]CMqttServerSession::ParserConnectData, SendConnectAck Failed, Addr[%s:%d], UserName[%s]",
                 GetIndex(), m_szPeerIP, m_wPeerPort, m_serial.c_str());
    }
    const MQTT_CONNECT_INFO info = {m_pMsgWill.get(), m_wWillLength, wKeepAlive, {}};
    InvokeUserCallback(MQTT_CONNECT, AsBytes(&info, sizeof(info)));
    return bAcknowledged || Fail(kErrSend);
}

BOOL CMqttServerSession::CheckConnectFlag(BYTE byFlags) const
{
    if (byFlags & kFlagReserved) {
        LogError("[%d]CMqttServerSession::CheckConnectFlag, Invalid byReserver[%d]", GetIndex(), 1);
        return FALSE;
    }
    if (!(byFlags & kFlagUserName)) {
        LogError("[%d]CMqttServerSession::CheckConnectFlag, Invalid byUsernameFlag[%d]", GetIndex(), 0);
        return FALSE;
    }

    // A will has to be retained and of QoS 1, so the three are all 1 or all 0.
    const int iWillFlag = (byFlags & kFlagWill) != 0;
    const int iWillRetain = (byFlags & kFlagWillRetain) != 0;
    const int iWillQos = byFlags >> 3 & 3;
    if (iWillRetain != iWillFlag || iWillQos != iWillFlag) {
        LogError(
            "[%d]CMqttServerSession::CheckConnectFlag, Invalid Param, byWillFlag[%d], byWillRetain[%d], byWillQos[%d]",
            GetIndex(), iWillFlag, iWillRetain, iWillQos);
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttServerSession::ParserConnectPayload(CByteReader& in, BYTE byFlags)
{
    // Each failure logs its own line, so that every text stays whole.
    const auto readField = [&](auto logFailure) -> std::optional<std::string_view> {
        WORD wLength = 0;
        if (!ReadLength(in, &wLength)) {
            logFailure();
            return std::nullopt;
        }
        return in.Bytes(wLength);
    };

    const auto clientID = readField(
        [&] { LogError("[%d]CMqttServerSession::ParserConnectData, ReadLength wClientIdLength Failed", GetIndex()); });
    if (!clientID) {
        return FALSE;
    }
    SetDeviceID(*clientID);
    if (clientID->empty() && !(byFlags & kFlagCleanSession)) {
        LogError("[%d]CMqttServerSession::ParserConnectData, Invalid wClientIdLength==0, byCleanSession==0",
                 GetIndex());
        return RefuseConnect(kConnectWrongIdentifier);
    }

    std::optional<std::string_view> will = std::string_view();
    if (byFlags & kFlagWill) {
        if (!readField([&] {
                LogError("[%d]CMqttServerSession::ParserConnectData, ReadLength iWillTopicLength Failed", GetIndex());
            })) {
            return FALSE;
        }
        will = readField([&] {
            LogError("[%d]CMqttServerSession::ParserConnectData, ReadLength wWillMessageLength Failed", GetIndex());
        });
        if (!will) {
            return FALSE;
        }
    }

    const auto userName = readField(
        [&] { LogError("[%d]CMqttServerSession::ParserConnectData, ReadLength wUserNameLength Failed", GetIndex()); });
    if (!userName) {
        return FALSE;
    }
    SetSerial(*userName);
    if ((byFlags & kFlagPassword) && !readField([&] {
            LogError("[%d]CMqttServerSession::ParserConnectData, ReadLength dwPasswordLength Failed", GetIndex());
        })) {
        return FALSE;
    }
    return KeepWill(*will);
}

BOOL CMqttServerSession::KeepWill(std::string_view will)
{
    m_wWillLength = static_cast<WORD>(will.size());
    m_pMsgWill = NewCoreArray(m_wWillLength);
    if (!m_pMsgWill) {
        return Fail(kErrResource,
                    "[%d]CMqttServerSession::ParserConnectData, NewArray m_pMsgWill Failed, wWillMessageLength[%d]",
                    GetIndex(), m_wWillLength);
    }
    std::copy(will.begin(), will.end(), m_pMsgWill.get());
    return TRUE;
}

BOOL CMqttServerSession::RefuseConnect(BYTE byReturnCode)
{
    if (SendConnectAck(byReturnCode) < 0) {
        LogError("[%d]CMqttServerSession::ParserConnectData, SendConnectAck Failed", GetIndex());
    }
    return Fail(kErrBadData);
}

BOOL CMqttServerSession::ParserMqttData(const SMqttFrame& frame)
{
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserMqttData, byMsgType[%d][%s], Addr[%s:%d]", GetIndex(),
              frame.Type(), GetMqttMsgTypeName(frame.Type()), m_szPeerIP, m_wPeerPort);
    switch (frame.Type()) {
    case MQTT_PUBLISH:
        return ParserPublish(frame);
    case MQTT_SUBSCRIBE:
        return ParserSubscribe(frame);
    case MQTT_UNSUBSCRIBE:
        return ParserUnSubscribe(frame);
    case MQTT_PINGREQ:
        return ParserPingReq();
    case MQTT_PINGRSP:
        return TRUE;
    case MQTT_DISCONNECT:
        return ParserDisconnect(frame);
    default:
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserMqttData, Invalid byMsgType[%d], Addr[%s:%d]",
                    GetIndex(), frame.Type(), m_szPeerIP, m_wPeerPort);
    }
}

BOOL CMqttServerSession::ParserPublish(const SMqttFrame& frame)
{
    CByteReader in(frame.body);
    const WORD wTopicLength = in.U16BE();
    const std::string_view topic = in.Bytes(wTopicLength);
    const WORD wMessageID = in.U16BE();  // the devices send one with QoS 0 too
    const std::string_view payload = in.Rest();
    if (wTopicLength > kMaxPublishTopic || !in.Ok()) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserPublish, Invalid dwTopicLength[%d]", GetIndex(),
                    wTopicLength);
    }
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserPublish, wMessageID[0x%X], szTopic[%.*s]", GetIndex(),
              wMessageID, wTopicLength, topic.data());
    const DWORD dwMsgType = MapTopic(topic, wMessageID);

    const auto dwPayloadLength = static_cast<DWORD>(payload.size());
    const CoreArrayPtr pDecData = NewCoreArray(dwPayloadLength);
    if (!pDecData) {
        return Fail(kErrResource,
                    "[%d]CMqttServerSession::ParserPublish, NewArray pDecData Failed, dwPayloadLength[%d]", GetIndex(),
                    dwPayloadLength);
    }
    DWORD dwDecLen = 0;
    if (!m_crypto.AesCbc128DecPadding(Keys().session, payload, pDecData.get(), &dwDecLen)) {
        return Fail(
            kErrBadData,
            "[%d]CMqttServerSession::ParserPublish, AesCbc128DecPadding Failed, dwPayloadLength[%d], Addr[%s:%d]",
            GetIndex(), dwPayloadLength, m_szPeerIP, m_wPeerPort);
    }
    pDecData[dwDecLen] = '\0';  // in place of the first padding byte, for owners that read it as text

    // What the owner did not get stays unacknowledged, so that the device sends it again.
    const bool bReported = InvokeUserCallback(dwMsgType, AsBytes(pDecData.get(), dwDecLen), 0, wMessageID);
    const int iQos = frame.byHeader >> 1 & 3;
    if (bReported && iQos == kQosAtLeastOnce && SendPublishAck(wMessageID) < 0) {
        LogError("[%d]CMqttServerSession::ParserPublish, SendPublishAck Failed, Addr[%s:%d]", GetIndex(), m_szPeerIP,
                 m_wPeerPort);
        return FALSE;
    }
    return TRUE;
}

DWORD CMqttServerSession::MapTopic(std::string_view topic, WORD wMessageID) const
{
    if (topic == "/1100/12345") {
        return QUARN50_STREAM_ENCRYPT_STATUS;
    }
    if (topic == "/5000/19718") {
        return QUARN50_HTTP_TRANSCOFIG;
    }
    if (topic == "/30000/1") {
        LogDebug(
            "[%d]CMqttServerSession::ParserPublish, MQTT_TOPIC_SLEEP, QUARN50_DEVICE_SLEEP, Device Request to Sleep, wMessageID[%d]",
            GetIndex(), wMessageID);
        return QUARN50_DEVICE_SLEEP;
    }
    if (topic == "/5000/19721") {
        LogDebug(
            "[%d]CMqttServerSession::ParserPublish, DEV_TO_VRAX_WORKING_STATUS, Device Request to Change Working Status, wMessageID[%d]",
            GetIndex(), wMessageID);
        return QUARN50_WORKING_STATUS;
    }
    return MQTT_PUBLISH;
}

BOOL CMqttServerSession::ParserSubscribe(const SMqttFrame& frame)
{
    CByteReader in(frame.body);
    const WORD wMessageID = in.U16BE();
    const WORD wTopicLength = in.U16BE();
    const std::string_view topic = in.Bytes(wTopicLength);
    if (wTopicLength > kMaxSubscribeTopic || !in.Ok()) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserSubscribe, Invalid dwTopicLength[%d]", GetIndex(),
                    wTopicLength);
    }
    if (const BYTE byQos = in.U8(); byQos != kQosAtLeastOnce) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserSubscribe, Invalid *pTemp[%d], dwTopicLength[%d]",
                    GetIndex(), byQos, wTopicLength);
    }
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserSubscribe, Addr[%s:%d], wMessageID[0x%X], szTopic[%.*s]",
              GetIndex(), m_szPeerIP, m_wPeerPort, wMessageID, wTopicLength, topic.data());

    if (const CoreArrayPtr pWill = std::move(m_pMsgWill)) {
        DWORD dwStats = 0;
        InvokeUserCallback(MQTT_SUBSCRIBE, AsBytes(pWill.get(), m_wWillLength), 0, 0, &dwStats);
        m_bSubscribed = dwStats == 0;
    }

    if (SendSubscribeAck(wMessageID) < 0) {
        LogError(
            "[%d]CMqttServerSession::ParserSubscribe, SendSubscribeAck Failed, Addr[%s:%d], wMessageID[0x%X], szTopic[%.*s]",
            GetIndex(), m_szPeerIP, m_wPeerPort, wMessageID, wTopicLength, topic.data());
        return FALSE;
    }
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserSubscribe, SendSubscribeAck SUCC, wMessageID[0x%X]",
              GetIndex(), wMessageID);
    return TRUE;
}

BOOL CMqttServerSession::ParserUnSubscribe(const SMqttFrame& frame)
{
    CByteReader in(frame.body);
    const std::string_view messageID = in.Bytes(sizeof(WORD));
    if (!in.Ok()) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserUnSubscribe, Invalid Length, m_dwRecvLen[%d]",
                    GetIndex(), frame.Size());
    }
    if (SendToClient(HeaderOf(MQTT_UNSUBSCRIBE_ACK), messageID) < 0) {
        LogError("[%d]CMqttServerSession::ParserUnSubscribe, SendToClient Failed, Addr[%s:%d]", GetIndex(), m_szPeerIP,
                 m_wPeerPort);
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttServerSession::ParserPingReq()
{
    InvokeUserCallback(MQTT_PINGREQ);
    if (SendPingRsp() < 0) {
        LogError("[%d]CMqttServerSession::ParserPingReq, SendPingRsp Failed, Addr[%s:%d]", GetIndex(), m_szPeerIP,
                 m_wPeerPort);
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttServerSession::ParserDisconnect(const SMqttFrame& frame)
{
    if (frame.byHeader != HeaderOf(MQTT_DISCONNECT)) {
        return Fail(kErrBadData, "[%d]CMqttServerSession::ParserDisconnect, Invalid byMqttHeader[%d]", GetIndex(),
                    frame.byHeader);
    }
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserDisconnect, Addr[%s:%d]", GetIndex(), m_szPeerIP,
              m_wPeerPort);
    InvokeUserCallback(MQTT_DISCONNECT);
    return TRUE;
}

int CMqttServerSession::Send(BYTE byMsgType, const BYTE* pBuf, DWORD dwLen, BYTE byNaked)
{
    if (!m_bLinkSucc && byMsgType != QUARN50_CRYPTO_DATA_RSP) {
        return FailHandle(kErrWrongState, "[%d]CMqttServerSession::Send, Invalid byMsgType[%d] and m_bLinkSucc[%d]",
                          GetIndex(), byMsgType, FALSE);
    }
    const std::string_view data = AsBytes(pBuf, pBuf ? dwLen : 0);
    if (!byNaked && byMsgType == QUARN50_CRYPTO_DATA_RSP) {
        return SendCryptoDataRsp(data);
    }
    if (!byNaked && byMsgType == MQTT_PUBLISH) {
        return SendPublish(data);
    }
    if (data.size() != dwLen) {
        return FailHandle(kErrParameter, "[%d]CMqttServerSession::Send, pBuf == NULL, dwLen[%d]", GetIndex(), dwLen);
    }
    return CheckBodySize(data.size()) ? SendToClient(HeaderOf(byMsgType), data) : -1;
}

BOOL CMqttServerSession::CheckBodySize(size_t size) const
{
    return size <= kMqttMaxBodySize || Fail(kErrBadData, "[%d]CMqttServerSession::Send, Body Too Long, dwLen[%u]",
                                            GetIndex(), static_cast<DWORD>(size));
}

int CMqttServerSession::SendPublish(std::string_view message)
{
    const auto dwDataLen = static_cast<DWORD>(message.size());
    CByteReader in(message);
    WORD wTopicLen = 0;
    if (!ReadLength(in, &wTopicLen)) {
        return FailHandle(kErrBadData, "[%d]CMqttServerSession::SendPublish, ReadLength Failed, dwDataLen[%d]",
                          GetIndex(), dwDataLen);
    }
    in.Skip(wTopicLen);
    const size_t clearSize = in.Position();
    const size_t paddedSize = CMqttCrypto::GetPaddingLength(in.Left());
    if (!CheckBodySize(clearSize + paddedSize)) {
        return -1;
    }

    const CoreArrayPtr pEncData = NewCoreArray(static_cast<DWORD>(clearSize + paddedSize));
    if (!pEncData) {
        return FailHandle(
            kErrResource,
            "[%d]CMqttServerSession::SendPublish, NewArray Failed, pEncData[0x%X], pBufTmp[0x%X], dwPaddingLen[%d], dwTopicLen[%d]",
            GetIndex(), 0, 0, static_cast<DWORD>(paddedSize), wTopicLen);
    }
    std::memcpy(pEncData.get(), message.data(), clearSize);
    DWORD dwEncLen = 0;
    if (!m_crypto.AesCbc128EncPadding(Keys().session, in.Rest(), &pEncData[clearSize], &dwEncLen)) {
        return FailHandle(
            kErrBadData,
            "[%d]CMqttServerSession::SendPublish, AesCbc128EncPadding Failed, dwDataLen[%d], dwTopicLen[%d]",
            GetIndex(), dwDataLen, wTopicLen);
    }
    return SendToClient(HeaderOf(MQTT_PUBLISH), AsBytes(pEncData.get(), clearSize + dwEncLen));
}

int CMqttServerSession::SendConnectAck(BYTE byReturnCode)
{
    constexpr BYTE kNoSessionPresent = 0;
    return SendToClient(HeaderOf(MQTT_CONNACK), CByteWriter().U8(kNoSessionPresent).U8(byReturnCode).View());
}

int CMqttServerSession::SendPublishAck(WORD wMessageID)
{
    const int iSent = SendToClient(HeaderOf(MQTT_PUBLISH_ACK), CByteWriter().U16BE(wMessageID).View());
    if (iSent < 0) {
        LogError("[%d]CMqttServerSession::SendPublishAck, SendToClient Failed, wMessageID[0x%X]", GetIndex(),
                 wMessageID);
    } else {
        LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::SendPublishAck, SUCC, wMessageID[0x%X]", GetIndex(),
                  wMessageID);
    }
    return iSent;
}

int CMqttServerSession::SendSubscribeAck(WORD wMessageID)
{
    return SendToClient(HeaderOf(MQTT_SUBSCRIBE_ACK), CByteWriter().U16BE(wMessageID).U8(kQosAtLeastOnce).View());
}

int CMqttServerSession::SendPingRsp()
{
    return SendToClient(HeaderOf(MQTT_PINGRSP), {});
}

int CMqttServerSession::SendToClient(BYTE byHeader, std::string_view body)
{
    // The start of the body goes with the header, so that a small frame is one segment.
    BYTE byFirst[kSegmentSize];
    byFirst[0] = byHeader;
    const int iHeadLen = 1 + static_cast<int>(EncodeRemainLength(byFirst + 1, static_cast<DWORD>(body.size())));
    const size_t taken = body.copy(reinterpret_cast<char*>(byFirst + iHeadLen), sizeof(byFirst) - iHeadLen);
    const std::string_view first = AsBytes(byFirst, iHeadLen + taken);
    const std::string_view rest = body.substr(taken);

    if (ZRT_MutexLock(m_sendLock.Get()) != 0) {
        return FailHandle(kErrSend, "[%d]CMqttServerSession::SendToClient, Lock Failed, syserror[%d]", GetIndex(),
                          CoreBase_GetSysLastError());
    }
    const std::lock_guard lock(m_sendLock, std::adopt_lock);
    if (m_bFrameCut) {
        return FailHandle(kErrSend, "[%d]CMqttServerSession::SendToClient, Partial Frame Sent Before", GetIndex());
    }
    if (const int iActLen = SendNakeData(first); iActLen != static_cast<int>(first.size())) {
        m_bFrameCut = iActLen != 0;
        return FailHandle(
            kErrSend, "[%d]CMqttServerSession::SendToClient, SendNakeData Failed, error[%d], iActLen[%d], iHeadLen[%d]",
            GetIndex(), CoreBase_GetLastError(), iActLen, iHeadLen);
    }
    if (const int iActLen = SendNakeData(rest); iActLen != static_cast<int>(rest.size())) {
        m_bFrameCut = true;
        return FailHandle(
            kErrSend,
            "[%d]CMqttServerSession::SendToClient, SendNakeData 2 Failed, error[%d], iActLen[%d], iHeadLen[%d]",
            GetIndex(), CoreBase_GetLastError(), iActLen, iHeadLen);
    }
    return iHeadLen + static_cast<int>(body.size());
}

int CMqttServerSession::SendNakeData(std::string_view bytes)
{
    const LINK_SEND_BUF buffer = {reinterpret_cast<const BYTE*>(bytes.data()), 0, static_cast<int>(bytes.size())};
    return bytes.empty() ? 0 : m_LongCtrl.SendData(&buffer, 0);
}

}  // namespace Ostrel
