#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Ostrel {

// A count that many threads change without a word that all of them write: each thread counts in a slot of its own
// line, and the total is summed slot by slot. For counts that are changed far more often than read.
//
// A thread that adds and then reads a flag, against one that sets the flag and then reads the total: either the adder
// sees the flag, or the total holds the addition. Counts wrap as unsigned 32-bit words do.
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
        std::atomic<uint32_t>& m_slot;
    };

    void Add(uint32_t dwCount);
    uint32_t Total() const;

private:
    static constexpr size_t kSlots = 64;
    static constexpr size_t kLine = 64;

    // Padded rather than aligned, so that the counts stay apart in an object from a pool that ignores alignment: each
    // lies at least a line from any other and from what surrounds the counter.
    struct SLOT {
        std::atomic<uint32_t> dwCount{0};
        char after[kLine - sizeof(std::atomic<uint32_t>)];
    };

    std::atomic<uint32_t>& ThisThreadsSlot();

    [[maybe_unused]] char m_before[kLine] = {};
    std::array<SLOT, kSlots> m_slots{};
    [[maybe_unused]] char m_after[kLine] = {};
};

}  // namespace Ostrel
