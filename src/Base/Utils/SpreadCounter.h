#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Ostrel {

// A count that many threads change without a word that all of them write: each thread counts in a slot of its own
// line, and the total is summed slot by slot. For counts that are changed far more often than read.
//
// A thread that adds and then reads a flag, against one that sets the flag and then reads the total: either the adder
// sees the flag, or the total holds the addition.
class CSpreadCounter {
public:
    // Counts this thread in for a scope.
    class CEntry {
    public:
        explicit CEntry(CSpreadCounter& counter);
        CEntry(const CEntry&) = delete;
        CEntry& operator=(const CEntry&) = delete;
        ~CEntry();

    private:
        std::atomic<int>& m_slot;
    };

    void Add(int iCount);
    int Total() const;

private:
    static constexpr size_t kSlots = 64;

    struct alignas(64) SLOT {
        std::atomic<int> iCount{0};
    };

    std::atomic<int>& ThisThreadsSlot();

    std::array<SLOT, kSlots> m_slots;
};

}  // namespace Ostrel
