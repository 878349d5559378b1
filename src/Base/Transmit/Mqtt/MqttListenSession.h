#pragma once

#include <atomic>

#include "quarn/types.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"
#include "src/Base/Transmit/ServerLinkTypes.h"
#include "src/Base/Utils/Gate.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

class CMqttServerMgr;

// Owns an accept-only TCP server link, and makes a device session of each connection. That happens on the server-link
// factory's pool, for several connections at once. The sessions do not depend on the listen afterwards.
class CMqttListenSession : public CMemberBase {
public:
    ~CMqttListenSession() override;

    // pParam is an MQTT_LISTEN_PARAM.
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    // Waits for the sessions that are being started, and refuses all later connections.
    void StopAccepting() { m_accepting.CloseAndDrain(); }

    int GetListenHandle() const { return m_iListenHandle; }

    // The milliseconds by which to hold back accepting when the session table is that full.
    static DWORD GetWaitTime(DWORD dwCurrNum, DWORD dwTotalNum, DWORD dwConfiguredWait);

private:
    static BOOL ServerDataCallBack(void* pUserData, SERVER_LINK_MSG* pMsg);
    BOOL Accept(const SERVER_LINK_MSG& msg);
    void BackOff(int iLinkHandle);
    BOOL CleanupResource();

    // Fixed before the server link exists.
    MQTT_SESSION_PARAM m_sessionParam = {};
    CMqttServerMgr* m_pSessions = nullptr;

    int m_iListenHandle = SDK_INVALID_ID;  // not for the callback, which may run before this is set
    std::atomic<DWORD> m_dwCurrentWait{0};
    CGate m_accepting;
};

}  // namespace Ostrel
