// The messages that come before a device's CONNECT: authentication, the refresh of the session key and crypto data.
#include <cstring>
#include <utility>

#include "src/Base/Transmit/Mqtt/MqttServerSession.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "src/Depend/Json/Json.h"

namespace Ostrel {
namespace {

// The first byte of each message. Error replies use the request's for some faults and the answer's for others, and
// devices have to be given the one they know.
constexpr BYTE kAuth1 = 0x10;
constexpr BYTE kAuth2 = 0x20;
constexpr BYTE kAuth3 = 0x30;
constexpr BYTE kAuth4 = 0x50;
constexpr BYTE kRefresh1 = 0x70;
constexpr BYTE kRefresh2 = 0x80;
constexpr BYTE kRefresh3 = 0x90;
constexpr BYTE kCryptoDataReq = 0xA0;
constexpr BYTE kCryptoDataRsp = 0xB0;
constexpr BYTE kTypeMask = 0xF0;

// Every body begins with three bytes. A device's are not read; the server follows its own with a status.
constexpr size_t kPreambleSize = 3;
constexpr std::string_view kAnswerHead("\1\0\0\0", kPreambleSize + 1);

constexpr size_t kNameTrailerSize = 2;
constexpr size_t kMaxSerial = sizeof(MQTT_CALLBACK_MSG::szDevSerial);
constexpr size_t kMaxFullSerial = sizeof(MQTT_CALLBACK_MSG::szFullSerial);

// A key, with or without two random bytes, once it is encrypted.
constexpr size_t kWrappedKeySize = CMqttCrypto::GetPaddingLength(sizeof(MqttKey));

// The device draws the first and third random byte.
enum : size_t { kRandom1, kRandom2, kRandom3, kRandom4 };

CByteReader AfterPreamble(const SMqttFrame& frame)
{
    CByteReader in(frame.body);
    in.Skip(kPreambleSize);
    return in;
}

template <size_t N>
std::string_view ViewOf(const std::array<BYTE, N>& bytes)
{
    return AsBytes(bytes.data(), N);
}

}  // namespace

// Views into the frame.
struct CMqttServerSession::SAuth1 {
    std::string_view serial;
    std::string_view namePart;  // the name with its length byte and its trailer
    std::string_view deviceID;
    BYTE byRandom = 0;
    std::string_view signature;
    std::optional<std::string_view> fullSerial;
};

BOOL CMqttServerSession::ParserAuthData(const SMqttFrame& frame)
{
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserAuthData, byMsgType[%d][%s], Addr[%s:%d]", GetIndex(),
              frame.Type(), GetMqttMsgTypeName(frame.Type()), m_szPeerIP, m_wPeerPort);
    const BYTE byType = frame.byHeader & kTypeMask;
    if (byType == kAuth1) {
        return ParserAuthData1(frame);
    }
    if (byType == kRefresh1) {
        return ParserRefreshSessionKey1(frame);
    }
    if (byType == kCryptoDataReq) {
        return ParserCryptoDataReq(frame);
    }
    const Awaited awaited = std::exchange(m_awaited, Awaited::kNothing);
    if (byType == kAuth3 && awaited == Awaited::kAuth3) {
        return ParserAuthData3(frame);
    }
    if (byType == kRefresh3 && awaited == Awaited::kRefresh3) {
        return ParserRefreshSessionKey3(frame);
    }
    LogError("[%d]CMqttServerSession::ParserAuthData, Invalid byMsgType[%d], m_dwRecvLen[%d]", GetIndex(), frame.Type(),
             frame.Size());
    return Refuse(frame.byHeader, LBS_SEND_DEV_CODE_UNEXPECTED_MESSAGE);
}

int CMqttServerSession::SendErrorCode(BYTE byHeader, ErrorCode code)
{
    return SendToClient(byHeader, CByteWriter().Bytes(kAnswerHead.substr(0, kPreambleSize)).U8(code).View());
}

BOOL CMqttServerSession::Refuse(BYTE byHeader, ErrorCode code, DWORD dwError)
{
    SendErrorCode(byHeader, code);
    return Fail(dwError);
}

std::string CMqttServerSession::SignedText(size_t first, size_t count) const
{
    return CByteWriter().Bytes(*m_deviceID).Bytes(&m_randoms[first], count).Take();
}

BOOL CMqttServerSession::GenerateRandom(size_t index)
{
    const std::optional<BYTE> random = m_crypto.GenerateRandom();
    m_randoms[index] = random.value_or(0);
    return random.has_value();
}

BOOL CMqttServerSession::GenerateSessionKey()
{
    const std::optional<MqttKey> key = m_crypto.GenerateSessionKey();
    return key && SetInfo(MQTT_SET_SESSION_KEY, key->data(), sizeof(*key)) == MQTT_SET_DONE;
}

BOOL CMqttServerSession::GenerateMasterKey()
{
    const std::optional<MqttKey> key = m_crypto.GenerateMasterKey(Keys().share, m_randoms);
    if (!key) {
        return FALSE;
    }
    SetInfo(MQTT_SET_MASTER_KEY, key->data(), sizeof(*key));
    InvokeUserCallback(QUARN50_MASTER_KEY, ViewOf(*key));
    return TRUE;
}

BOOL CMqttServerSession::ReadAuthData1(const SMqttFrame& frame, SAuth1& auth) const
{
    CByteReader in = AfterPreamble(frame);
    const auto left = [&] { return static_cast<int>(in.Left()); };
    if (in.Left() == 0 || frame.byHeader != kAuth1) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, Invalid Data, nLastLen[%d], m_dwHeaderLen[%d]", GetIndex(),
                 left(), frame.dwHeaderLen);
        return FALSE;
    }
    const BYTE bySerialsLen = in.U8();
    if (bySerialsLen > kMaxSerial || bySerialsLen > in.Left()) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, Invalid Data, nLastLen[%d], data[%d]", GetIndex(), left(),
                 bySerialsLen);
        return FALSE;
    }
    auth.serial = in.Bytes(bySerialsLen);
    if (in.Left() == 0) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, nLastLen[%d] < 1, bySerialsLen[%d]", GetIndex(), left(),
                 bySerialsLen);
        return FALSE;
    }
    const BYTE byDevNameLen = CByteReader(in).U8();
    auth.namePart = in.Bytes(1 + byDevNameLen + kNameTrailerSize);
    if (in.Left() == 0) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, nLastLen[%d] < 1, byDevNameLen[%d]", GetIndex(), left(),
                 byDevNameLen);
        return FALSE;
    }
    const BYTE byDeviceIdLen = in.U8();
    auth.deviceID = in.Bytes(byDeviceIdLen);
    if (!in.Ok()) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, byDeviceIdLen[%d]", GetIndex(), byDeviceIdLen);
        return FALSE;
    }
    auth.byRandom = in.U8();
    auth.signature = in.Bytes(sizeof(MqttSignature));
    if (!in.Ok()) {
        LogError(
            "[%d]CMqttServerSession::ParserAuthData1, Invalid dwRecvLen[%d], bySerialsLen[%d], byDevNameLen[%d], byDeviceIdLen[%d]",
            GetIndex(), frame.Size(), bySerialsLen, byDevNameLen, byDeviceIdLen);
        return FALSE;
    }
    if (in.Left() == 0) {
        return TRUE;
    }

    const BYTE byFullSerialLen = in.U8();
    if (byFullSerialLen > kMaxFullSerial) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, Invalid byDeviceFullSerialLen[%d]", GetIndex(),
                 byFullSerialLen);
        return FALSE;
    }
    if (byFullSerialLen > in.Left()) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, Invalid byDeviceFullSerialLen[%d], nLastLen[%d]", GetIndex(),
                 byFullSerialLen, left());
        return FALSE;
    }
    auth.fullSerial = in.Bytes(byFullSerialLen);
    return TRUE;
}

// The owner may have picked the keys by any of the names, so a change in one makes this another device.
void CMqttServerSession::Introduce(const SAuth1& auth)
{
    const std::lock_guard lock(m_mutex);
    if (m_deviceID && (*m_deviceID != auth.deviceID || m_authSerial != auth.serial ||
                       (auth.fullSerial && *auth.fullSerial != m_fullSerial))) {
        m_keys = {};
        m_fullSerial.clear();
    }
    m_deviceID = auth.deviceID;
    m_serial = m_authSerial = auth.serial;
    if (auth.fullSerial) {
        m_fullSerial = *auth.fullSerial;
    }
}

BOOL CMqttServerSession::ParserAuthData1(const SMqttFrame& frame)
{
    SAuth1 auth;
    if (!ReadAuthData1(frame, auth)) {
        Utils_Assert();
        return Refuse(kAuth1, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    Introduce(auth);
    if (!Keys().share) {
        InvokeUserCallback(QUARN50_AUTH, auth.namePart);
    }
    const std::optional<MqttShareKey> shareKey = Keys().share;
    if (!shareKey) {
        LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserAuthData1, bSetShareKey is False", GetIndex());
        return Refuse(kAuth2, LBS_SEND_DEV_CODE_NO_SHARE_KEY, kErrNoShareKey);
    }
    if (m_bSpecialKey) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, m_bSpecialKey is true", GetIndex());
        return Refuse(kAuth2, LBS_SEND_DEV_CODE_KEY_REFUSED, kErrKeyRefused);
    }

    m_randoms[kRandom1] = auth.byRandom;
    if (!m_crypto.CheckSignature(shareKey, SignedText(kRandom1, 1), auth.signature)) {
        SendErrorCode(kAuth2, LBS_SEND_DEV_CODE_SIGNATURE_INVALID);
        LogError("[%d]CMqttServerSession::ParserAuthData1, QUARN50_QUARNKEY_ERROR, CheckSignature Failed", GetIndex());
        InvokeUserCallback(QUARN50_QUARNKEY_ERROR, {}, 1);
        return Fail(kErrBadData);
    }
    if (SendAuth2() < 0) {
        LogError("[%d]CMqttServerSession::ParserAuthData1, SendAuth2 Failed", GetIndex());
        return FALSE;
    }
    m_awaited = Awaited::kAuth3;
    return TRUE;
}

int CMqttServerSession::SendAuth2()
{
    if (!GenerateRandom(kRandom2)) {
        Refuse(kAuth2, LBS_SEND_DEV_CODE_DATA_INVALID);
        return -1;
    }
    const auto signature = m_crypto.GenerateSignature(Keys().share, SignedText(kRandom1, 2));
    if (!signature) {
        return FailHandle(kErrBadData, "[%d]CMqttServerSession::SendAuth2, GenerateSignature Failed", GetIndex());
    }
    return SendToClient(kAuth2,
                        CByteWriter().Bytes(kAnswerHead).U8(m_randoms[kRandom2]).Bytes(ViewOf(*signature)).View());
}

BOOL CMqttServerSession::ParserAuthData3(const SMqttFrame& frame)
{
    CByteReader in = AfterPreamble(frame);
    const BYTE byRandom = in.U8();
    const BYTE byDeviceIdLen = in.U8();
    const auto nLastLen = static_cast<int>(in.Left());
    if (!in.Ok()) {
        LogError("[%d]CMqttServerSession::ParserAuthData3, AUTHENTICATION_III, Invalid nLastLen[%d]", GetIndex(),
                 nLastLen);
        Utils_Assert();
        return Refuse(kAuth3, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    const std::string_view deviceID = in.Bytes(byDeviceIdLen);
    const std::string_view signature = in.Bytes(sizeof(MqttSignature));
    if (!in.Ok()) {
        LogError("[%d]CMqttServerSession::ParserAuthData3, Invalid byDeviceIdLen[%d], nLastLen[%d]", GetIndex(),
                 byDeviceIdLen, nLastLen);
        return Refuse(kAuth3, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    if (m_deviceID != deviceID) {
        LogError("[%d]CMqttServerSession::ParserAuthData3, LBS_SEND_DEV_CODE_DEV_ID_INVALID", GetIndex());
        return Refuse(kAuth4, LBS_SEND_DEV_CODE_DEV_ID_INVALID);
    }

    m_randoms[kRandom3] = byRandom;
    if (!m_crypto.CheckSignature(Keys().share, SignedText(kRandom2, 2), signature)) {
        LogError("[%d]CMqttServerSession::ParserAuthData3, CheckSignature Failed", GetIndex());
        return Refuse(kAuth4, LBS_SEND_DEV_CODE_SIGNATURE_INVALID);
    }
    if (SendAuth4() < 0) {
        LogError("[%d]CMqttServerSession::ParserAuthData3, SendAuth4 Failed", GetIndex());
        return FALSE;
    }
    return TRUE;
}

int CMqttServerSession::SendAuth4()
{
    if (!GenerateRandom(kRandom4) || !GenerateSessionKey() || !GenerateMasterKey()) {
        Refuse(kAuth4, LBS_SEND_DEV_CODE_DATA_INVALID);
        return -1;
    }
    const SKeys keys = Keys();
    BYTE byWrapped[kWrappedKeySize];
    DWORD dwWrappedLen = 0;
    if (!m_crypto.AesCbc128EncPadding(keys.master, ViewOf(*keys.session), byWrapped, &dwWrappedLen)) {
        LogError("[%d]CMqttServerSession::SendAuth4, AesCbc128EncPadding Failed, dwPaddingLen[%d]", GetIndex(),
                 static_cast<DWORD>(kWrappedKeySize));
        Refuse(kAuth4, LBS_SEND_DEV_CODE_DATA_INVALID);
        return -1;
    }
    const auto signature = m_crypto.GenerateSignature(keys.share, SignedText(kRandom3, 2));
    if (!signature) {
        return FailHandle(kErrBadData, "[%d]CMqttServerSession::SendAuth4, GenerateSignature Failed, dwDeviceIDLen[%d]",
                          GetIndex(), static_cast<DWORD>(m_deviceID->size()));
    }
    InvokeUserCallback(QUARN50_SESSION_KEY, ViewOf(*keys.session));

    CByteWriter out;
    out.Bytes(kAnswerHead).U8(m_randoms[kRandom4]);
    out.U8(static_cast<BYTE>(dwWrappedLen)).Bytes(byWrapped, dwWrappedLen).Bytes(ViewOf(*signature));
    return SendToClient(kAuth4, out.View());
}

BOOL CMqttServerSession::ReadRefreshSessionKey1(const SMqttFrame& frame, std::string_view& deviceID,
                                                std::string_view& cipher) const
{
    CByteReader in = AfterPreamble(frame);
    const BYTE bySerialLen = in.U8();
    if (!in.Ok()) {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey1, Invalid Data, nLastLen[%d], m_dwHeaderLen[%d]",
                 GetIndex(), frame.Size(), frame.dwHeaderLen);
        return FALSE;
    }
    in.Skip(bySerialLen);
    const BYTE byDeviceIdLen = in.U8();
    if (!in.Ok()) {
        LogError(
            "[%d]CMqttServerSession::ParserRefreshSessionKey1, Invalid Data, byDeviceSerialLen[%d], m_dwHeaderLen[%d], nLastLen[%d]",
            GetIndex(), bySerialLen, frame.dwHeaderLen, frame.Size());
        return FALSE;
    }
    deviceID = in.Bytes(byDeviceIdLen);
    if (!in.Ok()) {
        LogError(
            "[%d]CMqttServerSession::ParserRefreshSessionKey1, Invalid Data, byDeviceIdLen[%d], m_dwHeaderLen[%d], nLastLen[%d]",
            GetIndex(), byDeviceIdLen, frame.dwHeaderLen, frame.Size());
        return FALSE;
    }
    cipher = in.Rest();
    return TRUE;
}

BOOL CMqttServerSession::ParserRefreshSessionKey1(const SMqttFrame& frame)
{
    std::string_view deviceID;
    std::string_view cipher;
    if (!ReadRefreshSessionKey1(frame, deviceID, cipher)) {
        Utils_Assert();
        return Refuse(kRefresh2, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    if (!m_deviceID) {
        SetDeviceID(deviceID);
        InvokeUserCallback(QUARN50_MASTER_KEY_SEARCH);
    } else if (*m_deviceID != deviceID) {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey1, LBS_SEND_DEV_CODE_DEV_ID_INVALID, m_szDeviceID[%d]",
                 GetIndex(), static_cast<DWORD>(m_deviceID->size()));
        return Refuse(kRefresh2, LBS_SEND_DEV_CODE_DEV_ID_INVALID);
    }

    // An owner that finds no key may well answer with a zeroed buffer.
    const std::optional<MqttKey> masterKey = Keys().master;
    if (!masterKey || masterKey->front() == '\0') {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey1, LBS_SEND_DEV_CODE_MASTERKEY_INVALID", GetIndex());
        return Refuse(kRefresh2, LBS_SEND_DEV_CODE_MASTERKEY_INVALID);
    }

    const auto iLen = static_cast<int>(cipher.size());
    if (cipher.empty()) {
        LogError(
            "[%d]CMqttServerSession::ParserRefreshSessionKey1, Invalid iLen[%d], byDeviceSerialLen[%d], byDeviceIdLen[%d]",
            GetIndex(), iLen, AfterPreamble(frame).U8(), static_cast<int>(deviceID.size()));
        return Refuse(kRefresh2, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    const CoreArrayPtr pDecData = NewCoreArray(iLen);
    if (!pDecData) {
        return Fail(kErrResource,
                    "[%d]CMqttServerSession::ParserRefreshSessionKey1, NewArray pDecData Failed, iLen[%d]", GetIndex(),
                    iLen);
    }
    DWORD dwDecLen = 0;
    if (!m_crypto.AesCbc128DecPadding(masterKey, cipher, pDecData.get(), &dwDecLen) || dwDecLen != 1) {
        LogError(
            "[%d]CMqttServerSession::ParserRefreshSessionKey1, AesCbc128DecPadding Failed, LBS_SEND_DEV_CODE_DATA_INVALID, iDecLen[%d], iLen[%d]",
            GetIndex(), dwDecLen, iLen);
        return Refuse(kRefresh2, LBS_SEND_DEV_CODE_DATA_INVALID);
    }

    m_randoms[kRandom1] = pDecData[0];
    if (SendRefresh2() < 0) {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey1, SendRefresh2 Failed", GetIndex());
        return FALSE;
    }
    m_awaited = Awaited::kRefresh3;
    return TRUE;
}

int CMqttServerSession::SendRefresh2()
{
    if (!GenerateRandom(kRandom2) || !GenerateSessionKey()) {
        Refuse(kRefresh2, LBS_SEND_DEV_CODE_DATA_INVALID);
        return -1;
    }
    const SKeys keys = Keys();
    CByteWriter plain;
    plain.U8(m_randoms[kRandom1]).U8(m_randoms[kRandom2]).Bytes(ViewOf(*keys.session));
    BYTE byWrapped[kWrappedKeySize];
    DWORD dwWrappedLen = 0;
    if (!m_crypto.AesCbc128EncPadding(keys.master, plain.View(), byWrapped, &dwWrappedLen)) {
        LogError("[%d]CMqttServerSession::SendRefresh2, AesCbc128EncPadding Failed", GetIndex());
        Refuse(kRefresh2, LBS_SEND_DEV_CODE_DATA_INVALID);
        return -1;
    }
    return SendToClient(kRefresh2, CByteWriter().Bytes(kAnswerHead).Bytes(byWrapped, dwWrappedLen).View());
}

BOOL CMqttServerSession::ParserRefreshSessionKey3(const SMqttFrame& frame)
{
    const std::string_view cipher = AfterPreamble(frame).Rest();
    const auto iLen = static_cast<int>(cipher.size());
    if (cipher.empty()) {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey3, Invalid iLen[%d]", GetIndex(), iLen);
        return Refuse(kRefresh3, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    const CoreArrayPtr pDecData = NewCoreArray(iLen);
    if (!pDecData) {
        return Fail(kErrResource,
                    "[%d]CMqttServerSession::ParserRefreshSessionKey3, NewArray pDecData Failed, iLen[%d]", GetIndex(),
                    iLen);
    }
    const SKeys keys = Keys();
    DWORD dwDecLen = 0;
    if (!m_crypto.AesCbc128DecPadding(keys.master, cipher, pDecData.get(), &dwDecLen) || dwDecLen != 1) {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey3, AesCbc128DecPadding Failed, iDecLen[%d]",
                 GetIndex(), dwDecLen);
        return Refuse(kRefresh3, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    if (pDecData[0] != m_randoms[kRandom2]) {
        LogError("[%d]CMqttServerSession::ParserRefreshSessionKey3, LBS_SEND_DEV_CODE_DATA_INVALID", GetIndex());
        return Refuse(kRefresh3, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    InvokeUserCallback(QUARN50_SESSION_KEY, ViewOf(*keys.session));
    return TRUE;
}

BOOL CMqttServerSession::ParserCryptoDataReq(const SMqttFrame& frame)
{
    const std::string_view cipher = AfterPreamble(frame).Rest();
    const auto iLen = static_cast<int>(cipher.size());
    if (cipher.empty()) {
        LogError(
            "[%d]CMqttServerSession::ParserCryptoDataReq, CRYPTO_DATA_REQ, Invalid iLen[%d], m_dwRecvLen[%d], m_dwHeaderLen[%d]",
            GetIndex(), iLen, frame.Size(), frame.dwHeaderLen);
        return Refuse(kCryptoDataRsp, LBS_SEND_DEV_CODE_DATA_INVALID);
    }
    const CoreArrayPtr pDecData = NewCoreArray(iLen);
    if (!pDecData) {
        return Fail(
            kErrResource,
            "[%d]CMqttServerSession::ParserCryptoDataReq, NewArray pDecData Failed, iLen[%d], m_dwRecvLen[%d], m_dwHeaderLen[%d]",
            GetIndex(), iLen, frame.Size(), frame.dwHeaderLen);
    }
    DWORD dwDecLen = 0;
    if (!m_crypto.AesCbc128DecPadding(Keys().session, cipher, pDecData.get(), &dwDecLen)) {
        LogError(
            "[%d]CMqttServerSession::ParserCryptoDataReq, AesCbc128DecPadding Failed, iLen[%d], m_dwRecvLen[%d], m_dwHeaderLen[%d]",
            GetIndex(), iLen, frame.Size(), frame.dwHeaderLen);
        return Refuse(kCryptoDataRsp, LBS_SEND_DEV_CODE_DATA_INVALID);
    }

    // The device has the key, so a request that makes no sense does not cost it the session.
    CRYPTO_DATA_REQ_INFO info = {};
    if (!AnalyzeCryptoDataReq(AsBytes(pDecData.get(), dwDecLen), &info)) {
        LogError("[%d]CMqttServerSession::ParserCryptoDataReq, AnalyzeCryptoDataReq Failed, iDecLen[%d]", GetIndex(),
                 dwDecLen);
        SendErrorCode(kCryptoDataRsp, LBS_SEND_DEV_CODE_DATA_INVALID);
        return TRUE;
    }
    LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::ParserCryptoDataReq, QUARN50_CRYPTO_DATA_REQ", GetIndex());
    InvokeUserCallback(QUARN50_CRYPTO_DATA_REQ, AsBytes(&info, sizeof(info)));
    return TRUE;
}

BOOL CMqttServerSession::AnalyzeCryptoDataReq(std::string_view text, CRYPTO_DATA_REQ_INFO* pInfo)
{
    const JsonPtr pRoot = ParseJson(text);
    if (!pRoot) {
        LogError("[%d]CMqttServerSession::AnalyzeCryptoDataReq, pRoot == NULL", GetIndex());
    } else if (const auto serial = JsonString(pRoot.get(), "DevSerial"); !serial) {
        LogError("[%d]CMqttServerSession::AnalyzeCryptoDataReq, cJSON_GetObjectItem DevSerial Failed", GetIndex());
    } else {
        SetSerial(*serial);
        CopyText(pInfo->szLBSAddress, JsonString(pRoot.get(), "LBSAddress").value_or(""));
        pInfo->wLBSPort = static_cast<WORD>(JsonInt(pRoot.get(), "LBSPort").value_or(0));
        return TRUE;
    }
    return Fail(kErrBadData, "[%d]CMqttServerSession::AnalyzeCryptoDataReq, Failed", GetIndex());
}

int CMqttServerSession::SendCryptoDataRsp(std::string_view data)
{
    const auto dwDataLen = static_cast<DWORD>(data.size());
    if (data.empty() || data.front() == '\0') {
        LogError(
            "[%d]CMqttServerSession::Send, QUARN50_CRYPTO_DATA_RSP, LBS_SEND_DEV_CODE_QUERY_DATA_ERROR, dwDataLen[%d]",
            GetIndex(), dwDataLen);
        return SendErrorCode(kCryptoDataRsp, LBS_SEND_DEV_CODE_QUERY_DATA_ERROR);
    }
    const size_t paddedSize = CMqttCrypto::GetPaddingLength(data.size());
    const size_t bodySize = kAnswerHead.size() + paddedSize;
    if (!CheckBodySize(bodySize)) {
        return -1;
    }

    const CoreArrayPtr pEncData = NewCoreArray(static_cast<DWORD>(bodySize));
    if (!pEncData) {
        return FailHandle(
            kErrResource,
            "[%d]CMqttServerSession::Send, QUARN50_CRYPTO_DATA_RSP, NewArray Failed, pEncData[0x%X], pBufTmp[0x%X], dwDataLen[%d], dwPaddingLen[%d]",
            GetIndex(), 0, 0, dwDataLen, static_cast<DWORD>(paddedSize));
    }
    std::memcpy(pEncData.get(), kAnswerHead.data(), kAnswerHead.size());
    DWORD dwEncLen = 0;
    if (!m_crypto.AesCbc128EncPadding(Keys().session, data, &pEncData[kAnswerHead.size()], &dwEncLen)) {
        LogError("[%d]CMqttServerSession::Send, QUARN50_CRYPTO_DATA_RSP, AesCbc128EncPadding Failed", GetIndex());
        Refuse(kCryptoDataRsp, LBS_SEND_DEV_CODE_ENCRYPT_ERROR);
        return -1;
    }
    return SendToClient(kCryptoDataRsp, AsBytes(pEncData.get(), bodySize));
}

}  // namespace Ostrel
