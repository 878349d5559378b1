#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/LinkUDP.h"

namespace Ostrel {

// A member of a multicast group, to which it also sends. The server address only decides the family.
class CLinkMcast : public CLinkUDP {
public:
    CLinkMcast() : CLinkUDP(kTransMcast) {}

    BOOL Stop() override;
    int SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout) override;

protected:
    BOOL OpenLink() override;

private:
    BOOL JoinGroup();
};

}  // namespace Ostrel
