#pragma once

#include <array>
#include <mutex>

#include "quarn/types.h"

namespace Ostrel {

// A first-in, first-out queue of up to 599 ports. Any thread may call any operation.
class CPortRingQueue {
public:
    DWORD Size() const;

    // 0 when the queue is empty.
    DWORD Front() const;
    void Pop();

    // FALSE when the queue is full.
    BOOL Push(DWORD dwPort);

protected:
    bool Holds(DWORD dwPort) const;

private:
    static constexpr DWORD kSlots = 600;
    static DWORD Next(DWORD dwSlot) { return (dwSlot + 1) % kSlots; }

    mutable std::mutex m_mutex;  // guards all below
    std::array<DWORD, kSlots> m_ports{};
    DWORD m_dwHead = 0;  // the slot before the first entry
    DWORD m_dwTail = 0;  // the slot of the last entry
};

}  // namespace Ostrel
