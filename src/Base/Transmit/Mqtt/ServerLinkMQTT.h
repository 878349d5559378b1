#pragma once

#include <atomic>

#include "quarn/types.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"
#include "src/Base/Transmit/ServerLinkBase.h"

namespace Ostrel {

// The MQTT device server as a server link. Each event of a device session becomes one SERVER_LINK_MSG, with the
// session's handle in iAcceptHandle and the device's serial in byHead; dwStatus and struReply go back to the session.
//
// After QUARN50_ERROR the owner closes the session with Interim_MqttServerClose. Neither that nor the destruction of
// the server link may be done from a callback.
class CServerLinkMQTT : public CServerLinkBase {
public:
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    // 0 or -1.
    BOOL CloseAcceptHandle(int iMQTTHandle) override;

    int SendData(const SERVER_LINK_SEND* pSend) override;
    BOOL StartSever() override { return TRUE; }
    int SetInfo(int iMQTTHandle, DWORD dwCommand, void* pBuf, DWORD dwLen) override;
    BOOL OpenLink() override;

    // Ends the listen and all its sessions.
    void CloseLink() override;

    // Applies to the session that reported last.
    BOOL EnlargeBufferSize(DWORD dwSndMult, DWORD dwRcvMult) override;

private:
    BOOL CreateMqttLink(const SERVER_LINK_COND& cond);
    static void RecvDataCallBack(int iMQTTHandle, MQTT_CALLBACK_MSG* pData, void* pUserData);

    std::atomic<int> m_iAcceptHandle{SDK_INVALID_ID};
    int m_iListenHandle = SDK_INVALID_ID;
};

}  // namespace Ostrel
