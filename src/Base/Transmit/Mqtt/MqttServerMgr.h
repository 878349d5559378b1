#pragma once

#include <atomic>

#include "quarn/types.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"
#include "src/Base/Utils/MemberMgrBase.h"

namespace Ostrel {

// The table of the device sessions of all listens, and the owner of their heartbeat proxy. The core makes it on first
// use.
class CMqttServerMgr : public CMemberMgrBase {
public:
    static constexpr DWORD kCapacity = 40960;

    explicit CMqttServerMgr(DWORD dwTotalNum);
    ~CMqttServerMgr() override;

    BOOL CheckResource() override;
    CMemberBase* NewMemoryObject(void* pParam) override;

    // The session owns the record's socket only on success.
    int Create(MQTT_SESSION_PARAM* pServerParam);
    BOOL Destroy(int iHandle) { return FreeIndex(iHandle, TRUE); }

    // Also waits for the sessions that other threads are closing, so no callback for that listen is left running.
    void DestroyByListen(int iListenHandle);

    int GetTimeOutProxyID() const { return m_iTimeOutProxyID; }

    // The accept wait, in milliseconds, of a table with plenty of room.
    void SetWaitTime(DWORD dwWait) { m_dwWaitTime = dwWait; }
    DWORD GetWaitTime() const { return m_dwWaitTime; }

private:
    static MEMBER_POOL_PARAM GetMemPoolParam();
    BOOL CreateProxy(DWORD dwMaxNum);
    void DestroyProxy();

    int m_iTimeOutProxyID = SDK_INVALID_ID;
    std::atomic<DWORD> m_dwWaitTime{0};
    BOOL m_bInitSucc = FALSE;
};

}  // namespace Ostrel
