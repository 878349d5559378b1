#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/LinkBase.h"

namespace Ostrel {

// A UDP link. It is connected, so it hears from its server alone. Each send is one datagram, except that the
// asynchronous queue cuts one above 10240 bytes into several.
class CLinkUDP : public CLinkBase {
public:
    CLinkUDP() : CLinkBase(kTransUdp) {}

    int SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout) override;

protected:
    explicit CLinkUDP(TransType enumTransType) : CLinkBase(enumTransType) {}

    BOOL OpenLink() override;

    // One datagram to m_remoteAddr.
    int SendDatagram(const BYTE* pBuf, DWORD dwLen);
};

}  // namespace Ostrel
