#pragma once

#include <cstdint>

#include "quarn/types.h"
#include "src/Base/Transmit/ServerLinkDatagram.h"

namespace Ostrel {

// Hands every datagram of an IPv4 or IPv6 socket to the callback, on one thread. Its messages carry no link handle.
class CServerLinkUDP : public CServerLinkDatagram {
public:
    ~CServerLinkUDP() override;

    BOOL Stop() override;
    int SendData(const SERVER_LINK_SEND* pSend) override;
    BOOL StartSever() override;
    BOOL OpenLink() override;
    BOOL CreateSocket() override;
    BOOL EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult) override;

private:
    static uint32_t StartRecvThread(void* pLink);
    void RecData();
    void LogRecvEvent(RecvEvent event, int iResult) override;
};

}  // namespace Ostrel
