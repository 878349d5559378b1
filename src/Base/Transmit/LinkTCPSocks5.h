#pragma once

#include "quarn/types.h"
#include "src/Base/GlobalCtrl/CoreSettings.h"
#include "src/Base/Transmit/LinkTCP.h"

namespace Ostrel {

// A TCP link that reaches its server through a proxy of the core's table. The handshake runs within Start. The proxy is
// reached over IPv4, so the link is an IPv4 link whatever its server's address.
class QUARN_API CLinkTCPSocks5 : public CLinkTCP {
public:
    explicit CLinkTCPSocks5(BYTE byProxyId);

protected:
    BOOL OpenLink() override;
    BOOL DoConnect() override;

    // Writes 3 bytes.
    virtual void GetMethodRequest(BYTE* pBuf);

    // Needs room for 22 bytes.
    virtual BOOL GetConnectRequest(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwLen);

private:
    BOOL ConnectToProxy();
    BOOL NegotiateMethod();
    BOOL RequestConnection();

    PROXY_INFO m_struProxy = {};
};

}  // namespace Ostrel
