#pragma once

#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "quarn/types.h"
#include "runtime/Address.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/Utils/RWLock.h"

namespace Ostrel {

// A remote endpoint, in a form that sorts.
struct PEER_KEY {
    explicit PEER_KEY(const ZRT_ADDR_T& peer);

    bool operator<(const PEER_KEY& other) const { return bytes < other.bytes; }

    std::array<BYTE, 28> bytes{};
};

// The local ports that outgoing connections share, each with the peers that it is connected to. Between CreateLock and
// DestroyLock any thread may call the other operations; outside they fail.
class CPortMultiplexList {
public:
    static constexpr WORD kMaxPorts = 400;
    static constexpr size_t kMaxPeersPerPort = 256;

    BOOL CreateLock();

    // Also forgets the ports that are still listed.
    BOOL DestroyLock();
    BOOL DeleteList();

    // Lists a port with its first peer. Last error 187 when the list is full.
    BOOL InsertNode(WORD wPort, const PEER_KEY& key);

    // Adds the peer to a listed port that has room and is not connected to it yet.
    BOOL GetPort(const PEER_KEY& key, WORD* pwPort);

    // *pbNodeFreed tells whether this was the port's last peer, and the port has left the list.
    BOOL DelAddr(const PEER_KEY& key, WORD wPort, BOOL* pbNodeFreed);

    WORD PortCount() const { return m_wPortCount; }

private:
    struct PORT_NODE {
        WORD wPort = 0;
        CRuntimeMutex mutex;         // guards the keys among the holders of the read lock
        std::vector<PEER_KEY> keys;  // sorted; never outgrows the room reserved for it
    };

    static BOOL InsertAddr(PORT_NODE& node, WORD* pwPort, const PEER_KEY& key);

    std::unique_ptr<CRWLock> m_pLock;  // guards m_nodes; taken before a node's mutex
    std::list<PORT_NODE> m_nodes;
    std::atomic<WORD> m_wPortCount{0};
};

}  // namespace Ostrel
