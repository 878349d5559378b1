#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/LinkTCPSSL.h"

namespace Ostrel {

// The link of ENUM_LINK_TLS. Nothing switches it to TLS: it connects, sends and receives in the clear. On an accepted
// socket it still runs the server's handshake.
class CLinkTCPTLS : public CLinkTCPSSL {
public:
    int SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout) override;
    BOOL RecvData(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData) override;

protected:
    BOOL OpenLink() override;

    // Its bytes go in the clear, where a record of the session would be garbage.
    void SendCloseNotify(int) override {}
};

}  // namespace Ostrel
