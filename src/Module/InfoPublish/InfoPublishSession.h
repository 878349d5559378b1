#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string_view>

#include "quarn/qips.h"
#include "src/Base/Transmit/ServerLinkTypes.h"
#include "src/Base/Utils/MemberBase.h"
#include "src/Module/InfoPublish/DeviceService.h"
#include "src/Module/InfoPublish/RecvUnit.h"

namespace NETQuarn {

// One listener: a TCP server link, which reads each connection on a thread of its own, and a unit for each device.
//
// A connection is released in its closed message and nowhere else. The server link sends that message whatever ended
// the connection, and keeps the socket open until it returns, so no send thread outlives its socket.
class CInfoPublishSession : public Ostrel::CMemberBase {
public:
    static constexpr int kUnitCount = 128;
    using UnitPtr = std::shared_ptr<INFO_PUBLISH_RECV_UNIT>;

    // pParam is a NET_QUARN_INFO_PUBLISH_PARAM.
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    bool IsListenPortUsed(const NET_QUARN_HOST_ADDR& address) const;

    // The unit of the latest connection that had the index; null when there was none.
    UnitPtr GetRecvUnit(int iIndex) const;

private:
    // Between a connection's first and last message, only its thread uses this.
    struct Connection {
        DWORD dwCommand = 0;
        bool bFailed = false;
        std::unique_ptr<CDeviceService> pService;
    };

    static BOOL ServerLinkDataCB(void* pUserData, Ostrel::SERVER_LINK_MSG* pMsg);
    BOOL ProcessRecvData(Ostrel::SERVER_LINK_MSG& msg);
    BOOL ProcessNewLink(Ostrel::SERVER_LINK_MSG& msg);
    BOOL ProcessBlock(INFO_PUBLISH_RECV_UNIT& unit, std::string_view block);
    void BeginCommand(INFO_PUBLISH_RECV_UNIT& unit, DWORD dwCommand);

    UnitPtr CreateRecvUnit(const Ostrel::SERVER_LINK_MSG& msg);
    void ReleaseRecvUnit(INFO_PUBLISH_RECV_UNIT& unit);

    bool IsUpgradeMode() const { return m_struInfoPublish.byUpgradeMode == 1; }

    NET_QUARN_INFO_PUBLISH_PARAM m_struInfoPublish = {};
    int m_iLinkHandle = SDK_INVALID_ID;

    mutable std::mutex m_unitMutex;  // guards m_pRecvCache
    std::array<UnitPtr, kUnitCount> m_pRecvCache;
    std::array<Connection, kUnitCount> m_connections;
};

}  // namespace NETQuarn
