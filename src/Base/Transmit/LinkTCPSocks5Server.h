#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/LinkTCP.h"

namespace Ostrel {

// Plays the proxy's side of a SOCKS5 handshake on an accepted socket, within Start. It grants every request and
// connects nowhere: its owner reads what was asked for and answers in that server's place.
class CLinkTCPSocks5Server : public CLinkTCP {
public:
    static constexpr DWORD kHostSize = 129;

    BOOL Start(const LINK_CONNECT_COND* pConnectCond) override;

    // pHost gets kHostSize bytes: a name, an IPv6 address or nothing, followed by zeros. The port is in network order.
    virtual BOOL GetRequestAddr(BYTE* pHost, WORD* pwPort);

    // Network order; 0 unless the request named an IPv4 address.
    DWORD GetRequestIPv4() const { return m_dwRequestIPv4; }

protected:
    BOOL OpenLink() override;
    BOOL DoConnect() override;

private:
    BOOL SelectMethod();
    BOOL GrantRequest();

    DWORD m_dwRequestIPv4 = 0;
    char m_szRequestHost[kHostSize] = {};
    WORD m_wRequestPort = 0;
};

}  // namespace Ostrel
