#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Pellam {

// The header lines of one HTTP/1.1 reply in numbered slots, kept with their line ends in slot order in one buffer
// behind room for the status line, so that the head is written where the lines already are. A slot without a line is
// free. Not thread-safe.
class CReplyHead {
public:
    static constexpr size_t kSlots = 15;

    CReplyHead() { Clear(); }

    // kSlots when no slot holds a line of that name.
    size_t Find(std::string_view name) const;

    // Without its line end; empty for a free slot.
    std::string_view Line(size_t slot) const;

    // The line "name: value" replaces the first line of that name or, when there is none, takes the first free slot.
    // False when there is no free slot. Throws std::bad_alloc, keeping the lines, when the buffer cannot grow.
    bool Set(std::string_view name, std::string_view value);

    // The same, but always in the first free slot.
    bool Add(std::string_view name, std::string_view value);

    // Frees the slots of every line of that name.
    void Remove(std::string_view name);

    // Frees every slot, and gives a large buffer back.
    void Clear();

    // "HTTP/1.1 ", the status text (of at most kMaxHttpStatusTextLen), the lines of the slots in their order, addedLine
    // (with its end) and the blank line that ends the head. Valid until the next call. Throws std::bad_alloc when the
    // buffer cannot grow.
    std::string_view Pack(std::string_view statusText, std::string_view addedLine);

    // The length that Pack would give.
    size_t PackedLength(std::string_view statusText, std::string_view addedLine) const;

private:
    // The slot of the first line of that name or else the first free one; kSlots when there is neither.
    size_t FindOrFree(std::string_view name) const;

    // kSlots when every slot holds a line.
    size_t FindFree() const;
    bool Put(size_t slot, std::string_view name, std::string_view value);
    void Free(size_t slot);

    // Where the slot's line starts in m_buffer.
    size_t Offset(size_t slot) const;
    void Reserve(size_t length);

    std::string m_buffer;                    // used as raw room, the status line's first; grown as needed
    size_t m_linesEnd;                       // in m_buffer
    std::array<uint32_t, kSlots> m_lengths;  // of each line with its end; 0 for a free slot
    size_t m_slotsInUse;                     // the slots behind these are free
};

}  // namespace Pellam
