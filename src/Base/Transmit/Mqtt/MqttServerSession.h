#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/Transmit/LongLinkPrivate.h"
#include "src/Base/Transmit/Mqtt/MqttCrypto.h"
#include "src/Base/Transmit/Mqtt/MqttFrameReader.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"
#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

class CMqttServerMgr;

// One device connection. It never ends itself: it reports QUARN50_ERROR once and waits to be closed.
//
// Three kinds of thread come here. The link's receive path handles one frame at a time, a thread of the heartbeat proxy
// counts the silence, and the owner's threads send and set under the slot's write lock. The first two take no slot
// lock, Stop waits for both, and the session holds neither of its own locks while it calls the owner.
//
// MqttServerSessionPackets.cpp has the MQTT packets and MqttServerSessionAuth.cpp the messages before the CONNECT.
class CMqttServerSession : public CMemberBase {
public:
    explicit CMqttServerSession(const CMqttServerMgr& table) : m_table(table) {}
    ~CMqttServerSession() override;

    // pParam is an MQTT_SESSION_PARAM. A failure leaves its socket open.
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    // As in MqttInterface.h.
    int Send(BYTE byMsgType, const BYTE* pBuf, DWORD dwLen, BYTE byNaked);
    int SetInfo(DWORD dwCommand, const void* pBuf, DWORD dwLen);
    BOOL SetBuffSize(DWORD dwSndMult, DWORD dwRcvMult);

    int GetListenHandle() const { return m_param.iListenHandle; }

    // Makes Stop close at once. Waiting for each of many idle devices in turn would take hours.
    void SkipCloseWait() { m_bSkipCloseWait = true; }

private:
    // The status byte of an answer before the CONNECT.
    enum ErrorCode : BYTE {
        LBS_SEND_DEV_CODE_SIGNATURE_INVALID = 1,
        LBS_SEND_DEV_CODE_UNEXPECTED_MESSAGE = 2,
        LBS_SEND_DEV_CODE_DATA_INVALID = 3,
        LBS_SEND_DEV_CODE_DEV_ID_INVALID = 4,
        LBS_SEND_DEV_CODE_NO_SHARE_KEY = 5,
        LBS_SEND_DEV_CODE_ENCRYPT_ERROR = 8,
        LBS_SEND_DEV_CODE_QUERY_DATA_ERROR = 9,
        LBS_SEND_DEV_CODE_MASTERKEY_INVALID = 10,
        LBS_SEND_DEV_CODE_KEY_REFUSED = 16,
    };

    // The second message of an exchange, which only the first makes acceptable.
    enum class Awaited { kNothing, kAuth3, kRefresh3 };

    struct SKeys {
        std::optional<MqttShareKey> share;
        std::optional<MqttKey> master;
        std::optional<MqttKey> session;
    };

    struct SAuth1;

    BOOL CreateLink();
    void CloseLink();
    BOOL StartDelivery();
    void SetLinkTimeOut(DWORD dwLinkTimeOut);
    void GetServerIP(char* szIP, WORD* pwPort, DWORD dwSize);
    void GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwSize);

    BOOL RegisterToHeartbeatProxy();
    void UnRegisterToHeartbeatProxy();
    static BOOL HeartbeatProxy(void* pSession);
    BOOL DoExchange();

    static BOOL ProMqttClientDataCBStatic(void* pUserData, BYTE* pRecvdata, DWORD dwDatalen, DWORD dwStatus);
    BOOL ProMqttClientDataCB(const BYTE* pRecvdata, DWORD dwDatalen, DWORD dwStatus);

    // Reports an event and applies the owner's answer. FALSE when the session has stopped reporting.
    BOOL InvokeUserCallback(DWORD dwMsgType, std::string_view data = {}, DWORD dwStats = 0, DWORD dwMessageID = 0,
                            DWORD* pStatsOut = nullptr);

    SKeys Keys() const;
    template <typename Key>
    int SetKey(std::optional<Key>& key, const void* pBuf, DWORD dwLen);

    // Keys belong to the device that they were set or agreed for, so another identifier drops them.
    void SetDeviceID(std::string_view deviceID);
    void SetSerial(std::string_view serial);

    // The parsers give FALSE, with the reason in the last error, for a frame that ends the session.
    BOOL RecvData(std::string_view data);
    BOOL AnalysisRecvData(const SMqttFrame* pFrame);
    BOOL ParserConnectData(CByteReader& in);
    BOOL CheckConnectFlag(BYTE byFlags) const;
    BOOL ParserConnectPayload(CByteReader& in, BYTE byFlags);
    BOOL KeepWill(std::string_view will);
    BOOL RefuseConnect(BYTE byReturnCode);
    BOOL ParserMqttData(const SMqttFrame& frame);
    BOOL ParserPublish(const SMqttFrame& frame);
    DWORD MapTopic(std::string_view topic, WORD wMessageID) const;
    BOOL ParserSubscribe(const SMqttFrame& frame);
    BOOL ParserUnSubscribe(const SMqttFrame& frame);
    BOOL ParserPingReq();
    BOOL ParserDisconnect(const SMqttFrame& frame);

    // Reads a 16-bit length, which the bytes behind it have to cover.
    BOOL ReadLength(CByteReader& in, WORD* pLength) const;

    BOOL ParserAuthData(const SMqttFrame& frame);
    BOOL ParserAuthData1(const SMqttFrame& frame);
    BOOL ReadAuthData1(const SMqttFrame& frame, SAuth1& auth) const;
    void Introduce(const SAuth1& auth);
    BOOL ParserAuthData3(const SMqttFrame& frame);
    BOOL ParserRefreshSessionKey1(const SMqttFrame& frame);
    BOOL ReadRefreshSessionKey1(const SMqttFrame& frame, std::string_view& deviceID, std::string_view& cipher) const;
    BOOL ParserRefreshSessionKey3(const SMqttFrame& frame);
    BOOL ParserCryptoDataReq(const SMqttFrame& frame);
    BOOL AnalyzeCryptoDataReq(std::string_view text, CRYPTO_DATA_REQ_INFO* pInfo);

    // Sends the error reply, then fails with dwError.
    BOOL Refuse(BYTE byHeader, ErrorCode code, DWORD dwError = kErrBadData);

    BOOL GenerateRandom(size_t index);
    BOOL GenerateSessionKey();
    BOOL GenerateMasterKey();

    // The device's identifier, followed by that many random bytes from the given one on.
    std::string SignedText(size_t first, size_t count) const;

    // The senders give the bytes written, or -1 with the last error.
    int SendToClient(BYTE byHeader, std::string_view body);
    int SendNakeData(std::string_view bytes);
    int SendConnectAck(BYTE byReturnCode);
    int SendPublish(std::string_view message);
    int SendPublishAck(WORD wMessageID);
    int SendSubscribeAck(WORD wMessageID);
    int SendPingRsp();
    int SendAuth2();
    int SendAuth4();
    int SendRefresh2();
    int SendCryptoDataRsp(std::string_view data);
    int SendErrorCode(BYTE byHeader, ErrorCode code);
    BOOL CheckBodySize(size_t size) const;

    const CMqttServerMgr& m_table;
    CLongLinkPrivate m_LongCtrl;

    // Fixed before delivery and the heartbeat start.
    MQTT_SESSION_PARAM m_param = {ZRT_INVALID_SOCKET, 0, 0, 0, nullptr, nullptr, SDK_INVALID_ID, {}};
    CMqttCrypto m_crypto;
    char m_szPeerIP[128] = {};
    WORD m_wPeerPort = 0;
    int m_iProxyID = SDK_INVALID_ID;

    std::atomic<DWORD> m_dwLastStats{0};
    std::atomic<DWORD> m_dwLimitCnt{1};
    std::atomic<DWORD> m_dwRecvTimeOutCnt{0};
    std::atomic<bool> m_bCloseCallBack{false};
    std::atomic<bool> m_bLinkSucc{false};
    std::atomic<bool> m_bSubscribed{false};
    std::atomic<bool> m_bSpecialKey{false};
    std::atomic<bool> m_bSkipCloseWait{false};

    CRuntimeMutex m_sendLock;              // keeps the pieces of a frame together
    std::atomic<bool> m_bFrameCut{false};  // part of a frame went out, so the device could not make sense of another

    // Guards the keys and the names. Only the receive path changes the names, and it reads them without the lock.
    mutable std::mutex m_mutex;
    SKeys m_keys;
    std::optional<std::string> m_deviceID;
    std::string m_serial;
    std::string m_fullSerial;

    // The receive path's own.
    CMqttFrameReader m_frames;
    CoreArrayPtr m_pMsgWill;  // set from the CONNECT to the first SUBSCRIBE, even without a will
    WORD m_wWillLength = 0;
    MqttRandoms m_randoms = {};
    Awaited m_awaited = Awaited::kNothing;
    std::string m_authSerial;  // of the last AUTHENTICATION_I; other messages overwrite m_serial
};

}  // namespace Ostrel
