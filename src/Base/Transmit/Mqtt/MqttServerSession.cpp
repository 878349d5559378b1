// A device session's start and stop, its reports to the owner, its settings and its heartbeat.
#include "src/Base/Transmit/Mqtt/MqttServerSession.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/TimerProxy/TimerProxyInterface.h"
#include "src/Base/Transmit/Mqtt/MqttServerMgr.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

constexpr DWORD kRecvBufferSize = 32768;
constexpr DWORD kCloseAckWait = 3000;

}  // namespace

CMqttServerSession::~CMqttServerSession()
{
    // A failed Start is not followed by Stop.
    UnRegisterToHeartbeatProxy();
    CloseLink();
}

BOOL CMqttServerSession::Start(void* pParam)
{
    if (!m_sendLock.IsValid()) {
        return Fail(kErrResource, "[%d]CMqttServerSession::Start, m_bResource is False", GetIndex());
    }
    if (!pParam) {
        Utils_Assert();
        LogError("[%d]CMqttServerSession::Start, pServerParam == NULL", GetIndex());
        return FALSE;
    }
    m_param = *static_cast<const MQTT_SESSION_PARAM*>(pParam);
    if (!m_param.fnCB) {
        return Fail(kErrParameter, "[%d]CMqttServerSession::Start, fnCB == NULL", GetIndex());
    }
    m_param.ApplyDefaults();
    m_crypto = CMqttCrypto(GetIndex(), m_param.byIV);
    SetLinkTimeOut(m_param.dwLinkTimeOut);

    const unsigned longCtrl = LogPtr(&m_LongCtrl);
    if (m_LongCtrl.HasCreateLink()) {
        LogDebug("[%d]CMqttServerSession::Start, HasCreateLink TRUE, CloseLink & CreateLink, m_LongCtrl[0x%X]",
                 GetIndex(), longCtrl);
        Utils_Assert();
        CloseLink();
    }
    if (!CreateLink()) {
        LogError("[%d]CMqttServerSession::Start, CreateLink Failed, socket[%d], iListenHandle[%d], m_LongCtrl[0x%X]",
                 GetIndex(), m_param.socket, m_param.iListenHandle, longCtrl);
        return FALSE;
    }
    GetServerIP(m_szPeerIP, &m_wPeerPort, sizeof(m_szPeerIP));

    // Delivery comes last: nothing may fail once the owner can have heard of the session.
    if (!RegisterToHeartbeatProxy()) {
        LogError("[%d]CMqttServerSession::Start, RegisterToHeartbeatProxy Failed, m_LongCtrl[0x%X]", GetIndex(),
                 longCtrl);
    } else if (!StartDelivery()) {
        LogError("[%d]CMqttServerSession::Start Failed, error[%d], socket[%d], iListenHandle[%d], m_LongCtrl[0x%X]",
                 GetIndex(), CoreBase_GetLastError(), m_param.socket, m_param.iListenHandle, longCtrl);
    } else {
        LogDebug("[%d]CMqttServerSession::Start, SUCC, Addr[%s:%d], socket[%d], m_LongCtrl[0x%X]", GetIndex(),
                 m_szPeerIP, m_wPeerPort, m_param.socket, longCtrl);
        return TRUE;
    }
    m_LongCtrl.RestSocketByNoClose();
    return FALSE;
}

BOOL CMqttServerSession::CreateLink()
{
    LINK_CREATE_COND cond = {};
    cond.dwServerMode = ENUM_SERVER_TCP;
    cond.socket = m_param.socket;
    cond.enumLinkType = ENUM_LINK_TCP;
    cond.dwRecvTimeout = m_param.dwLinkTimeOut;
    cond.dwSendTimeout = m_param.dwSendTimeOut;
    cond.struExtParam.byLinkMode = LINK_MODE_SESSION;
    cond.struExtParam.bySyncSend = 1;
    cond.struExtParam.dwCloseAckWait = kCloseAckWait;
    if (!m_LongCtrl.CreateGeneralLink(&cond, TRUE)) {
        LogError(
            "[%d]CMqttServerSession::CreateLink, CreateGeneralLink Failed, error[%d], sockHandle[%d], m_LongCtrl[0x%X]",
            GetIndex(), CoreBase_GetLastError(), cond.socket, LogPtr(&m_LongCtrl));
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttServerSession::StartDelivery()
{
    return m_LongCtrl.StartRecvThread(ProMqttClientDataCBStatic, this, kRecvBufferSize) &&
           m_LongCtrl.EnableRecvCallBack(TRUE) && m_LongCtrl.ResumeRecvThread(TRUE);
}

BOOL CMqttServerSession::Stop()
{
    LogDebug("[%d]CMqttServerSession::Stop, Addr[%s:%d], m_LongCtrl[0x%X]", GetIndex(), m_szPeerIP, m_wPeerPort,
             LogPtr(&m_LongCtrl));
    // A frame in progress may find the socket closed; its error report would have the owner close the handle again.
    m_bCloseCallBack = true;
    UnRegisterToHeartbeatProxy();
    CloseLink();
    return TRUE;
}

void CMqttServerSession::CloseLink()
{
    if (!m_LongCtrl.HasCreateLink()) {
        return;
    }
    if (m_bSubscribed || m_bSkipCloseWait || GetCoreGlobalCtrl()->IsReleasing()) {
        m_LongCtrl.SetLinkForceClose();
    }
    m_LongCtrl.Stop();
    m_frames.Reset();
}

void CMqttServerSession::GetServerIP(char* szIP, WORD* pwPort, DWORD dwSize)
{
    m_LongCtrl.GetServerIP(szIP, pwPort, dwSize);
}

void CMqttServerSession::GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwSize)
{
    m_LongCtrl.GetLocalAddr(szIP, pwPort, dwSize);
}

BOOL CMqttServerSession::ProMqttClientDataCBStatic(void* pUserData, BYTE* pRecvdata, DWORD dwDatalen, DWORD dwStatus)
{
    auto* const pSession = static_cast<CMqttServerSession*>(pUserData);
    if (!pSession) {
        Utils_Assert();
        LogError("CMqttServerSession::ProMqttClientDataCBStatic, pSession == NULL");
        return FALSE;
    }
    if (!pRecvdata || dwDatalen == 0) {
        LogError(
            "[%d]CMqttServerSession::ProMqttClientDataCBStatic, Invalid Param, Callback QUARN50_ERROR, pRecvdata[0x%X], dwDatalen[%d], dwStatus[%d]",
            pSession->GetIndex(), LogPtr(pRecvdata), dwDatalen, dwStatus);
        pSession->InvokeUserCallback(QUARN50_ERROR, {}, dwStatus);
        return Fail(kErrRecv);
    }
    return pSession->ProMqttClientDataCB(pRecvdata, dwDatalen, dwStatus);
}

BOOL CMqttServerSession::ProMqttClientDataCB(const BYTE* pRecvdata, DWORD dwDatalen, DWORD dwStatus)
{
    m_dwLastStats = dwStatus;
    if (dwStatus == kErrRecvTimeout) {
        return TRUE;
    }
    if (dwStatus != kErrNone) {
        m_dwRecvTimeOutCnt = m_dwLimitCnt.load();
        LogError("[%d]CMqttServerSession::ProMqttClientDataCB, m_dwRecvTimeOutCnt[%d], Other dwStatus[%d]", GetIndex(),
                 m_dwRecvTimeOutCnt.load(), dwStatus);
        return FALSE;
    }

    m_dwRecvTimeOutCnt = 0;
    try {
        if (RecvData(AsBytes(pRecvdata, dwDatalen))) {
            return TRUE;
        }
    } catch (const std::bad_alloc&) {
        Fail(kErrResource);
    }
    const DWORD dwError = CoreBase_GetLastError();
    m_dwLastStats = dwError;
    LogError(
        "[%d]CMqttServerSession::ProMqttClientDataCB, RecvData Failed, QUARN50_ERROR, pRecvdata[0x%X], dwDatalen[%d], m_dwLastStats[%d], dwSysError[%d]",
        GetIndex(), LogPtr(pRecvdata), dwDatalen, dwError, CoreBase_GetSysLastError());
    InvokeUserCallback(QUARN50_ERROR, {}, dwError);
    return FALSE;
}

BOOL CMqttServerSession::InvokeUserCallback(DWORD dwMsgType, std::string_view data, DWORD dwStats, DWORD dwMessageID,
                                            DWORD* pStatsOut)
{
    if (dwMsgType == QUARN50_ERROR ? m_bCloseCallBack.exchange(true) : m_bCloseCallBack.load()) {
        LogInfo("[%d]CMqttServerSession::InvokeUserCallback, m_bCloseCallBack is TRUE, type[%d], dwStats[%d]",
                GetIndex(), dwMsgType, dwStats);
        return FALSE;
    }

    MQTT_CALLBACK_MSG msg = {};
    msg.dwSize = sizeof(msg);
    msg.dwStats = dwStats;
    msg.dwDataLen = static_cast<DWORD>(data.size());
    msg.dwMsgType = dwMsgType;
    msg.pData = data.empty() ? nullptr : reinterpret_cast<const BYTE*>(data.data());
    msg.dwMessageID = dwMessageID;
    msg.dwSubscribed = m_bSubscribed;
    GetServerIP(msg.szPeerIP, &msg.wPeerPort, sizeof(msg.szPeerIP));
    GetLocalAddr(msg.szLocalIP, &msg.wLocalPort, sizeof(msg.szLocalIP));
    {
        const std::lock_guard lock(m_mutex);
        if (m_deviceID) {
            m_deviceID->copy(msg.szDeviceID, sizeof(msg.szDeviceID));
        }
        m_serial.copy(msg.szDevSerial, sizeof(msg.szDevSerial));
        m_fullSerial.copy(msg.szFullSerial, sizeof(msg.szFullSerial));
    }

    m_param.fnCB(GetIndex(), &msg, m_param.pUserData);

    if (pStatsOut) {
        *pStatsOut = msg.dwStats;
    }
    m_bSpecialKey = msg.bSpecialKey != FALSE;
    if (msg.byReplyCmd == MQTT_SET_CRYPTO_DATA_RSP && msg.dwReplyLen > sizeof(msg.byReplyBuf)) {
        LogError("[%d]CMqttServerSession::InvokeUserCallback, Invalid dwReplyLen[%d]", GetIndex(), msg.dwReplyLen);
    } else if (msg.byReplyCmd != 0) {
        SetInfo(msg.byReplyCmd, msg.byReplyBuf, msg.dwReplyLen);
    }
    return TRUE;
}

CMqttServerSession::SKeys CMqttServerSession::Keys() const
{
    const std::lock_guard lock(m_mutex);
    return m_keys;
}

template <typename Key>
int CMqttServerSession::SetKey(std::optional<Key>& key, const void* pBuf, DWORD dwLen)
{
    if (dwLen != sizeof(Key)) {
        return MQTT_SET_WRONG_LENGTH;
    }
    const std::lock_guard lock(m_mutex);
    std::memcpy(key.emplace().data(), pBuf, dwLen);
    return MQTT_SET_DONE;
}

void CMqttServerSession::SetDeviceID(std::string_view deviceID)
{
    deviceID = deviceID.substr(0, sizeof(MQTT_CALLBACK_MSG::szDeviceID));
    const std::lock_guard lock(m_mutex);
    if (m_deviceID && *m_deviceID != deviceID) {
        m_keys = {};
    }
    m_deviceID = deviceID;
}

void CMqttServerSession::SetSerial(std::string_view serial)
{
    const std::lock_guard lock(m_mutex);
    m_serial = serial.substr(0, sizeof(MQTT_CALLBACK_MSG::szDevSerial));
}

int CMqttServerSession::SetInfo(DWORD dwCommand, const void* pBuf, DWORD dwLen)
{
    if (!pBuf) {
        return MQTT_SET_NO_DATA;
    }
    switch (dwCommand) {
    case MQTT_SET_SHARE_KEY:
        return SetKey(m_keys.share, pBuf, dwLen);
    case MQTT_SET_SESSION_KEY:
    case MQTT_SET_SESSION_KEY_ALIAS:
        return SetKey(m_keys.session, pBuf, dwLen);
    case MQTT_SET_MASTER_KEY:
        return SetKey(m_keys.master, pBuf, dwLen);
    case MQTT_SET_LINK_TIMEOUT: {
        DWORD dwLinkTimeOut = 0;
        std::memcpy(&dwLinkTimeOut, pBuf, sizeof(dwLinkTimeOut));
        SetLinkTimeOut(dwLinkTimeOut);
        return MQTT_SET_DONE;
    }
    case MQTT_SET_CRYPTO_DATA_RSP:
        return SendCryptoDataRsp(AsBytes(pBuf, dwLen)) < 0 ? MQTT_SET_FAILED : MQTT_SET_DONE;
    default:
        return MQTT_SET_UNKNOWN_COMMAND;
    }
}

void CMqttServerSession::SetLinkTimeOut(DWORD dwLinkTimeOut)
{
    m_dwLimitCnt = std::max<DWORD>(dwLinkTimeOut / m_param.dwHeartbeatPeriod, 1);
}

BOOL CMqttServerSession::SetBuffSize(DWORD dwSndMult, DWORD dwRcvMult)
{
    if (!m_LongCtrl.HasCreateLink() || !m_LongCtrl.EnlargeBufferSize(dwSndMult, dwRcvMult)) {
        LogError("[%d]CMqttServerSession::SetBuffSize Failed, dwSndMult[%d], dwRcvMult[%d]", GetIndex(), dwSndMult,
                 dwRcvMult);
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttServerSession::RegisterToHeartbeatProxy()
{
    const int iProxyID = m_table.GetTimeOutProxyID();
    if (iProxyID == SDK_INVALID_ID) {
        return FALSE;
    }
    const TIMER_PROXY_MEMBER member = {static_cast<DWORD>(GetIndex()), this,
                                       [](void* pSession) { HeartbeatProxy(pSession); }};
    if (!Interim_RigisterTimerProxy(iProxyID, &member)) {
        LogError("[%d]CMqttServerSession::RegisterToHeartbeatProxy, Interim_RigisterTimerProxy Failed, error[%d]",
                 GetIndex(), CoreBase_GetLastError());
        return FALSE;
    }
    m_iProxyID = iProxyID;
    return TRUE;
}

void CMqttServerSession::UnRegisterToHeartbeatProxy()
{
    if (m_iProxyID != SDK_INVALID_ID) {
        Interim_UnRigisterTimerProxy(std::exchange(m_iProxyID, SDK_INVALID_ID), GetIndex());
    }
}

BOOL CMqttServerSession::HeartbeatProxy(void* pSession)
{
    if (!pSession) {
        Utils_Assert();
        LogError("CMqttServerSession::HeartbeatProxy, NULL == pSession");
        return FALSE;
    }
    auto& session = *static_cast<CMqttServerSession*>(pSession);
    if (!session.DoExchange()) {
        LogInfo("[%d]CMqttServerSession::HeartbeatProxy, DoExchange Failed", session.GetIndex());
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttServerSession::DoExchange()
{
    if (!m_LongCtrl.HasCreateLink() || m_bCloseCallBack) {
        LogTagged(kLogTagMqtt, "[%d]CMqttServerSession::DoExchange Failed, Link Closed, m_bCloseCallBack[%d]",
                  GetIndex(), m_bCloseCallBack.load());
        return TRUE;
    }
    if (m_bFrameCut) {
        LogError("[%d]CMqttServerSession::DoExchange, Partial Frame Sent, Callback QUARN50_ERROR", GetIndex());
        InvokeUserCallback(QUARN50_ERROR, {}, kErrSend);
        return FALSE;
    }
    const DWORD dwSilentTicks = m_dwRecvTimeOutCnt++;
    const DWORD dwLimit = m_dwLimitCnt;
    if (dwSilentTicks < dwLimit) {
        return TRUE;
    }
    LogDebug(
        "[%d]CMqttServerSession::DoExchange Timeout, Callback QUARN50_ERROR, m_dwRecvTimeOutCnt[%d] >= m_dwLimitCnt[%d]",
        GetIndex(), dwSilentTicks, dwLimit);
    InvokeUserCallback(QUARN50_ERROR, {}, m_dwLastStats);
    return FALSE;
}

}  // namespace Ostrel
