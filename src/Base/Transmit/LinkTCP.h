#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/LinkBase.h"

namespace Ostrel {

// A TCP link. One that connected resets its connection when it closes, and so drops what the peer has not yet taken.
class QUARN_API CLinkTCP : public CLinkBase {
public:
    CLinkTCP() : CLinkBase(kTransTcp) { m_bSplitsSends = true; }

    int SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout) override;

protected:
    BOOL OpenLink() override;
    void WaitCloseAck() override;
};

}  // namespace Ostrel
