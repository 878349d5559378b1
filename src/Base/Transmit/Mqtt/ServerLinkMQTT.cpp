#include "src/Base/Transmit/Mqtt/ServerLinkMQTT.h"

#include <climits>
#include <cstring>
#include <string_view>
#include <utility>

#include "src/Base/Transmit/Mqtt/MqttInterface.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {
namespace {

template <typename To, typename From, size_t N>
void CopyField(To (&to)[N], const From (&from)[N])
{
    static_assert(sizeof(To) == 1 && sizeof(From) == 1);
    std::memcpy(to, from, N);
}

}  // namespace

BOOL CServerLinkMQTT::Start(void* pParam)
{
    if (!pParam) {
        LogError("[%d]CServerLinkMQTT::Start, pCond == NULL", GetIndex());
        Utils_Assert();
        return FALSE;
    }
    const auto& cond = *static_cast<const SERVER_LINK_COND*>(pParam);
    TakeSettings(cond);

    // Devices report from the moment the listen exists.
    SetCallBack(cond.fnCB, cond.pUserData);
    if (!CreateMqttLink(cond)) {
        LogError("[%d]CServerLinkMQTT::Start, CreateMqttLink Failed, Addr[%s:%d]", GetIndex(), m_szIP, m_wPort);
        return FALSE;
    }
    m_bResource = StartSever();
    LogTagged(kLogTagLink, "[%d]CServerLinkMQTT::Start, SUCC, Addr[%s:%d], m_byManagerMode[%d]", GetIndex(), m_szIP,
              m_wPort, m_byManagerMode);
    return TRUE;
}

BOOL CServerLinkMQTT::CreateMqttLink(const SERVER_LINK_COND& cond)
{
    MQTT_LISTEN_PARAM param = {};
    const std::string_view address = cond.szIP ? cond.szIP : "";
    if (!CopyText(param.szLocalIP, address)) {
        return Fail(kErrParameter, "[%d]CServerLinkMQTT::CreateMqttLink, Invalid dwLocalIPLen[%d]", GetIndex(),
                    static_cast<DWORD>(address.size()));
    }
    if (!SSLTransPtr(CoreBase_CreateSSLTrans())) {
        LogError("CServerLinkMQTT::CreateMqttLink, CoreBase_CreateSSLTrans Failed, error[%d]", CoreBase_GetLastError());
        return FALSE;
    }

    param.wPort = cond.wPort;
    param.dwSendTimeOut = cond.dwSendTimeOut;
    param.dwLinkTimeOut = cond.dwRecvTimeOut;
    param.fnCB = RecvDataCallBack;
    param.pUserData = this;
    GetMqttIV(cond, param.byIV);
    m_iListenHandle = Interim_MqttServerCreateListen(&param);
    if (m_iListenHandle < 0) {
        LogError("[%d]CServerLinkMQTT::CreateMqttLink, Interim_MqttServerCreateListen Failed, error[%d]", GetIndex(),
                 CoreBase_GetLastError());
        return FALSE;
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkMQTT::CreateMqttLink, SUCC, Addr[%s:%d]", GetIndex(), m_szIP, m_wPort);
    return TRUE;
}

BOOL CServerLinkMQTT::OpenLink()
{
    LogTagged(kLogTagLink, "[%d]CServerLinkMQTT::OpenLink", GetIndex());
    return TRUE;
}

BOOL CServerLinkMQTT::Stop()
{
    LogTagged(kLogTagLink, "[%d]CServerLinkMQTT::Stop, Addr[%s:%d]", GetIndex(), m_szIP, m_wPort);
    CloseLink();
    return TRUE;
}

void CServerLinkMQTT::CloseLink()
{
    const int iListen = std::exchange(m_iListenHandle, SDK_INVALID_ID);
    const int iTcpLink = iListen >= 0 ? Interim_MqttServerGetListenHandle(iListen) : SDK_INVALID_ID;
    LogTagged(kLogTagLink, "[%d]CServerLinkMQTT::CloseLink, m_iListenHandle[%d], iMQTTListenHandle[%d], Addr[%s:%d]",
              GetIndex(), iListen, iTcpLink, m_szIP, m_wPort);
    if (iListen >= 0) {
        Interim_MqttServerStopAccepting(iListen);
        Interim_MqttServerCloseByListen(iTcpLink);
        Interim_MqttServerDestroyListen(iListen);
    }
}

BOOL CServerLinkMQTT::CloseAcceptHandle(int iMQTTHandle)
{
    if (iMQTTHandle < 0 || iMQTTHandle == INT_MAX) {
        LogError("[%d]CServerLinkMQTT::CloseAcceptHandle, Invalid iMQTTHandle[%d]", GetIndex(), iMQTTHandle);
        return -1;
    }
    LogDebug("[%d]CServerLinkMQTT::CloseAcceptHandle, iMQTTHandle[%d]", GetIndex(), iMQTTHandle);
    return Interim_MqttServerClose(iMQTTHandle) ? 0 : -1;
}

int CServerLinkMQTT::SendData(const SERVER_LINK_SEND* pSend)
{
    if (m_iListenHandle == SDK_INVALID_ID) {
        LogError("[%d]CServerLinkMQTT::SendData, Invalid m_iListenHandle[%d]", GetIndex(), m_iListenHandle);
        return -1;
    }
    const int iSent = Interim_MqttServerSend(pSend->iSessionHandle, pSend->byMqttMsgType, pSend->pData,
                                             pSend->dwDataLen, pSend->byNaked);
    if (iSent < 0) {
        LogError(
            "[%d]CServerLinkMQTT::SendData, Interim_MqttServerSend Failed, iAcceptHandle[%d], msgType[%d], iBufLen[%d], byNaked[%d]",
            GetIndex(), pSend->iSessionHandle, pSend->byMqttMsgType, pSend->dwDataLen, pSend->byNaked);
    }
    return iSent;
}

int CServerLinkMQTT::SetInfo(int iMQTTHandle, DWORD dwCommand, void* pBuf, DWORD dwLen)
{
    if (m_iListenHandle == SDK_INVALID_ID) {
        LogError("[%d]CServerLinkMQTT::SetInfo, Invalid m_iListenHandle[%d], iMQTTHandle[%d], dwCommand[%d]",
                 GetIndex(), m_iListenHandle, iMQTTHandle, dwCommand);
        return MQTT_SET_FAILED;
    }
    return Interim_MqttServerSetInfo(iMQTTHandle, dwCommand, pBuf, dwLen);
}

BOOL CServerLinkMQTT::EnlargeBufferSize(DWORD dwSndMult, DWORD dwRcvMult)
{
    const int iAcceptHandle = m_iAcceptHandle;
    if (iAcceptHandle == SDK_INVALID_ID) {
        return Fail(kErrWrongState, "[%d]CServerLinkMQTT::EnlargeBufferSize, Invalid m_iAcceptHandle[%d]", GetIndex(),
                    iAcceptHandle);
    }
    if (!Interim_MqttServerSetBuffSize(iAcceptHandle, dwSndMult, dwRcvMult)) {
        LogError("[%d]CServerLinkMQTT::EnlargeBufferSize, Interim_MqttServerSetBuffSize Failed, m_iAcceptHandle[%d]",
                 GetIndex(), iAcceptHandle);
        return FALSE;
    }
    LogTagged(kLogTagLink,
              "[%d]CServerLinkMQTT::EnlargeBufferSize, SUCC, m_iAcceptHandle[%d], dwSndMult[%d], dwRcvMult[%d]",
              GetIndex(), iAcceptHandle, dwSndMult, dwRcvMult);
    return TRUE;
}

void CServerLinkMQTT::RecvDataCallBack(int iMQTTHandle, MQTT_CALLBACK_MSG* pData, void* pUserData)
{
    if (!pData || !pUserData) {
        return LogError(
            "CServerLinkMQTT::RecvDataCallBack, Invalid Param, pData[0x%X], pUserData[0x%X], iMQTTHandle[%d]",
            LogPtr(pData), LogPtr(pUserData), iMQTTHandle);
    }
    auto& link = *static_cast<CServerLinkMQTT*>(pUserData);
    link.m_iAcceptHandle = iMQTTHandle;

    SERVER_LINK_MSG msg = {};
    msg.dwMsgType = ENUM_LINK_MSG_NEW;
    msg.dwDataKind = ENUM_DATA_KIND_MQTT;
    msg.iStreamHandle = SDK_INVALID_ID;
    msg.iAcceptHandle = iMQTTHandle;
    msg.wPeerPort = pData->wPeerPort;
    msg.byMqttMsgType = static_cast<BYTE>(pData->dwMsgType);
    msg.pData = const_cast<BYTE*>(pData->pData);
    msg.dwDataLen = pData->dwDataLen;
    msg.dwStatus = pData->dwStats;
    msg.dwMessageID = pData->dwMessageID;
    msg.dwSubscribed = pData->dwSubscribed;
    msg.wLocalPort = pData->wLocalPort;
    CopyField(msg.szPeerIP, pData->szPeerIP);
    CopyField(msg.byHead, pData->szDevSerial);
    CopyField(msg.szDeviceID, pData->szDeviceID);
    CopyField(msg.szFullSerial, pData->szFullSerial);
    CopyField(msg.szLocalIP, pData->szLocalIP);

    link.PushDataToCallBack(&msg);

    pData->dwStats = msg.dwStatus;
    pData->byReplyCmd = msg.struReply.byReplyCmd;
    pData->dwReplyLen = msg.struReply.dwReplyLen;
    pData->bSpecialKey = msg.struReply.bSpecialKey;
    CopyField(pData->byReplyBuf, msg.struReply.byReplyBuf);
}

}  // namespace Ostrel
