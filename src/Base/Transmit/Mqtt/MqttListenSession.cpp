/*
 * Opens a TCP server link and turns the connections that it reports into device sessions. Start
 * fills m_sessionParam as a template and then creates the link, whose callback goes through the
 * m_accepting gate to Accept. Accept first adjusts the link's accept wait to how full the session
 * table is, then creates a session from a copy of the template. Stop and the destructor share
 * CleanupResource, which may run twice.
 */
#include "src/Base/Transmit/Mqtt/MqttListenSession.h"

#include <cstring>
#include <string>
#include <utility>

#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/Mqtt/MqttServerMgr.h"
#include "src/Base/Transmit/ServerLinkInterface.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"

namespace Ostrel {

CMqttListenSession::~CMqttListenSession()
{
    CleanupResource();
}

BOOL CMqttListenSession::Start(void* pParam)
{
    if (!pParam) {
        Utils_Assert();
        LogError("[%d]CMqttListenSession::Start, pServerParam == NULL", GetIndex());
        return FALSE;
    }
    const auto& param = *static_cast<const MQTT_LISTEN_PARAM*>(pParam);
    if (!param.fnCB) {
        return Fail(kErrParameter, "[%d]CMqttListenSession::Start, fnCB == NULL", GetIndex());
    }
    // The table and the template below must be ready before the link is created, because a
    // connection may be reported before Interim_CreateServerLink returns.
    m_pSessions = GetCoreGlobalCtrl()->GetMqttServerMgr();
    if (!m_pSessions) {
        return Fail(kErrResource, "[%d]CMqttListenSession::Start, GetMqttServerMgr Failed", GetIndex());
    }
    m_sessionParam.dwSendTimeOut = param.dwSendTimeOut;
    m_sessionParam.dwLinkTimeOut = param.dwLinkTimeOut;
    m_sessionParam.dwHeartbeatPeriod = param.dwHeartbeatPeriod;
    m_sessionParam.fnCB = param.fnCB;
    m_sessionParam.pUserData = param.pUserData;
    std::memcpy(m_sessionParam.byIV, param.byIV, kMqttIVSize);
    m_sessionParam.ApplyDefaults();

    // cond.szIP points into this string, so it has to live until the link has been created and the
    // log lines are written.
    const std::string address(FieldText(param.szLocalIP));
    SERVER_LINK_COND cond = {};
    cond.szIP = address.c_str();
    cond.wPort = param.wPort;
    cond.byProType = ENUM_TRANSPORT_TCP;
    cond.byManagerMode = 1;
    cond.fnCB = ServerDataCallBack;
    // The link keeps a plain pointer to this object, so the link has to be destroyed before the
    // object goes.
    cond.pUserData = this;
    m_iListenHandle = Interim_CreateServerLink(&cond);
    if (m_iListenHandle == SDK_INVALID_ID) {
        LogError("[%d]CMqttListenSession::Start, Interim_CreateServerLink Failed, error[%d], Addr[%s:%d]", GetIndex(),
                 CoreBase_GetLastError(), cond.szIP, cond.wPort);
        return FALSE;
    }
    LogTagged(kLogTagLink, "[0x%X]CMqttListenSession::Start, SUCC, m_iListenHandle[%d], Addr[%s:%d]", LogPtr(this),
              m_iListenHandle, cond.szIP, cond.wPort);
    return TRUE;
}

BOOL CMqttListenSession::Stop()
{
    LogTagged(kLogTagLink, "[0x%X]CMqttListenSession::Stop, SUCC, m_iListenHandle[%d]", LogPtr(this), m_iListenHandle);
    return CleanupResource();
}

BOOL CMqttListenSession::CleanupResource()
{
    LogTagged(kLogTagLink, "[%d]CMqttListenSession::CleanupResource, m_iListenHandle[%d]", GetIndex(), m_iListenHandle);
    if (m_iListenHandle != SDK_INVALID_ID) {
        // The member is reset before the link is destroyed, so a second call, such as the
        // destructor's after Stop, finds nothing to do.
        Interim_DestroyServerLink(std::exchange(m_iListenHandle, SDK_INVALID_ID));
    }
    return TRUE;
}

BOOL CMqttListenSession::ServerDataCallBack(void* pUserData, SERVER_LINK_MSG* pMsg)
{
    if (!pUserData) {
        return Fail(kErrRecv, "CMqttListenSession::ServerDataCallBack, NULL == pUserData");
    }
    auto& listen = *static_cast<CMqttListenSession*>(pUserData);
    if (pMsg->dwMsgType != ENUM_LINK_MSG_NEW) {
        LogError("[%d]CMqttListenSession::ServerDataCallBack, Invalid dwMsgType[%d]", listen.GetIndex(),
                 pMsg->dwMsgType);
        Utils_Assert();
        return FALSE;
    }
    // The pass is a named variable so that it lasts until Accept has returned. If the gate does
    // not admit the call, the connection is refused with FALSE.
    const CGatePass pass(listen.m_accepting);
    return pass && listen.Accept(*pMsg);
}

BOOL CMqttListenSession::Accept(const SERVER_LINK_MSG& msg)
{
    // Runs before Create, so the count that it sees does not include this connection.
    BackOff(msg.iLinkHandle);

    MQTT_SESSION_PARAM param = m_sessionParam;
    param.socket = msg.socket;
    // Taken from the message, since m_iListenHandle may not be assigned yet when the first
    // connection comes.
    param.iListenHandle = msg.iLinkHandle;
    const int iMQTTHandle = m_pSessions->Create(&param);
    if (iMQTTHandle < 0) {
        LogError("[%d]CMqttListenSession::ServerDataCallBack, Create Failed, error[%d], socket[%d], iListenHandle[%d]",
                 GetIndex(), CoreBase_GetLastError(), msg.socket, msg.iLinkHandle);
        return FALSE;
    }
    LogTagged(kLogTagLink,
              "[%d]CMqttListenSession::ServerDataCallBack, Create SUCC, socket[%d], iMQTTHandle[%d], iListenHandle[%d]",
              GetIndex(), msg.socket, iMQTTHandle, msg.iLinkHandle);
    return TRUE;
}

// The server link pauses once for each value that it is given, so a steady wait holds back one accept only.
void CMqttListenSession::BackOff(int iLinkHandle)
{
    DWORD dwWait = GetWaitTime(m_pSessions->GetCurrNum(), m_pSessions->GetTotalNum(), m_pSessions->GetWaitTime());
    // The exchange is atomic: if several callbacks arrive at the same new value together, only one
    // sees the old value and passes the new one on.
    if (m_dwCurrentWait.exchange(dwWait) != dwWait) {
        Interim_SetInfo(iLinkHandle, 0, SERVER_LINK_SET_ACCEPT_WAIT, &dwWait, sizeof(dwWait));
        LogDebug("[%d]CMqttListenSession::ServerDataCallBack, SetWait[%d]", GetIndex(), dwWait);
    }
}

DWORD CMqttListenSession::GetWaitTime(DWORD dwCurrNum, DWORD dwTotalNum, DWORD dwConfiguredWait)
{
    // Ordered from the fullest down, because the first step that matches wins. With 1000 places,
    // 1000 in use give 100, 900 give 25, 800 give 15, 700 give 5, and 699 give the configured
    // wait.
    constexpr struct {
        DWORD dwTenthsInUse;
        DWORD dwWait;
    } kSteps[] = {{10, 100}, {9, 25}, {8, 15}, {7, 5}};

    for (const auto& step : kSteps) {
        // The first condition matters for tiny tables. With one place, 1 * 9 / 10 rounds down to
        // 0, and an empty table would otherwise count as nine tenths full.
        if (dwCurrNum > dwTotalNum / 2 && dwCurrNum >= dwTotalNum * step.dwTenthsInUse / 10) {
            return step.dwWait;
        }
    }
    return dwConfiguredWait;
}

}  // namespace Ostrel
