#pragma once

#include <mutex>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/GlobalCtrl/CoreSettings.h"
#include "src/Base/PortPool/PortRingQueue.h"

namespace Ostrel {

// The core's chosen local address of a family.
ZRT_ADDR_T ConfiguredLocalAddr(int iAf, WORD wPort);

// Lends out the local ports of a range, each to one link at a time. Any thread may call any operation.
class CPortPool : public CPortRingQueue {
public:
    // A new range replaces the pool's ports by its own first 599.
    void SetRange(PORT_RANGE_CFG range);

    // A port that could be bound a moment ago, or 0. It stays out of the pool until it is released.
    WORD GetPort(WORD iAf);

    // Ignores a port from outside the range.
    void ReleasePort(WORD wPort);

protected:
    CPortPool(int iSocketType, int iProtocol) : m_iSocketType(iSocketType), m_iProtocol(iProtocol) {}

private:
    const int m_iSocketType;
    const int m_iProtocol;

    std::mutex m_poolMutex;  // guards m_range; taken before the queue's mutex
    PORT_RANGE_CFG m_range{};
};

class CTcpPortPool : public CPortPool {
public:
    CTcpPortPool() : CPortPool(ZRT_SOCK_STREAM, ZRT_IPPROTO_TCP) {}
};

class CUdpPortPool : public CPortPool {
public:
    CUdpPortPool() : CPortPool(ZRT_SOCK_DGRAM, ZRT_IPPROTO_UDP) {}
};

}  // namespace Ostrel
