#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "src/Base/Transmit/KRUDP/LinkPacket.h"

namespace Ostrel {

// Holds the link packets that arrived ahead of their turn, in a fixed number of nodes. Only Allocate allocates. Not
// thread-safe.
class CSortBuffer {
public:
    // Sizes the buffer for a sender's window. False when there is no memory.
    bool Allocate(DWORD dwRemoteWindow);

    // Drops a payload of 1500 bytes or more, and a number that is held already. When full, keeps the lowest numbers.
    void Insert(const LINK_DATA& data);

    // Takes the lowest packet if it has that number. The payload is valid until the next Insert.
    std::optional<LINK_DATA> Take(DWORD dwSequence);

    // Appends the numbers above dwNeedSeq that are missing below the highest one held, as far as the list has room.
    void ListMissing(DWORD dwNeedSeq, LINK_ACK_LIST& list) const;

    DWORD NodeCount() const { return m_dwNodeCount; }

private:
    static constexpr DWORD kMaxNodes = 500;

    struct NODE {
        DWORD dwSequence;
        size_t length;
        char payload[1500];
    };

    DWORD m_dwNodeCount = kMaxNodes;
    std::unique_ptr<NODE[]> m_nodes;
    std::vector<NODE*> m_free;
    std::vector<NODE*> m_held;  // ascending
};

}  // namespace Ostrel
