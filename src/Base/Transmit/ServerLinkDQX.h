#pragma once

#include <cstdint>

#include "quarn/types.h"
#include "src/Base/Transmit/ServerLinkDatagram.h"

namespace Ostrel {

// Hands every datagram of an IPv4 socket to the callback, on one thread and with the link's own handle.
class CServerLinkDQX : public CServerLinkDatagram {
public:
    ~CServerLinkDQX() override;

    BOOL Start(void* pParam) override;
    BOOL Stop() override;
    int SendData(const SERVER_LINK_SEND* pSend) override;
    BOOL StartSever() override;
    BOOL OpenLink() override;
    BOOL CreateSocket() override;

protected:
    // The receive thread.
    virtual void RecvData();

    int m_iOwnHandle = -1;

private:
    static uint32_t StartRecvThread(void* pLink);
    void LogRecvEvent(RecvEvent event, int iResult) override;
};

}  // namespace Ostrel
