#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Ostrel {

// Counts the threads inside a section without a word that all of them write: each thread counts in a slot of its own
// line, and the total is summed slot by slot. An entry leaves the slot that it entered.
//
// A thread that enters and then reads a flag, against one that sets the flag and then reads the total: either the
// entry sees the flag, or the total counts the entry.
class CInFlightCount {
public:
    class CEntry {
    public:
        explicit CEntry(CInFlightCount& count);
        CEntry(const CEntry&) = delete;
        CEntry& operator=(const CEntry&) = delete;
        ~CEntry();

    private:
        std::atomic<int>& m_slot;
    };

    int Total() const;

private:
    static constexpr size_t kSlots = 64;

    struct alignas(64) SLOT {
        std::atomic<int> iCount{0};
    };

    std::array<SLOT, kSlots> m_slots;
};

}  // namespace Ostrel
