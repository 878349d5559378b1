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
    static constexpr size_t kLine = 64;

    // Padded rather than aligned, so that the counts stay apart in an object from a pool that ignores alignment: each
    // lies at least a line from any other and from what surrounds the counter.
    struct SLOT {
        std::atomic<int> iCount{0};
        char after[kLine - sizeof(std::atomic<int>)];
    };

    std::atomic<int>& ThisThreadsSlot();

    char m_before[kLine] = {};
    std::array<SLOT, kSlots> m_slots{};
    char m_after[kLine] = {};
};

}  // namespace Ostrel
