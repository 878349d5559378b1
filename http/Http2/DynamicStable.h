#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "quarn/types.h"

namespace Pellam {

struct H2_FIELD {
    std::string name;
    std::string value;
};

// The dynamic table of RFC 7541, of one direction of one connection. Every operation takes the table's lock.
class CDynamicStable {
public:
    static constexpr DWORD kFirstIndex = 62;
    static constexpr size_t kMaxSize = 4096;

    // Drops the oldest entries to make room and returns kFirstIndex, or 0: with error 11 for an entry that is larger
    // than the table, which it empties, or with 41.
    DWORD Insert(const H2_FIELD& field);

    // The newest entry has kFirstIndex.
    std::optional<H2_FIELD> GetField(size_t index) const;

    // The peer's size update. FALSE above kMaxSize, which is all that this side ever allows.
    BOOL SetSizeLimit(size_t limit);

    // Each entry counts its name, its value and 32.
    size_t GetSize() const;

    void Clear();

private:
    // These need the lock.
    void ShrinkTo(size_t size);
    void DeleteLast();

    mutable std::mutex m_lock;      // guards the members below
    std::list<H2_FIELD> m_entries;  // newest first, 128 at most
    size_t m_size = 0;
    size_t m_limit = kMaxSize;
};

}  // namespace Pellam
