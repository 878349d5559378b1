#pragma once

#include <array>
#include <memory>
#include <new>

namespace Ostrel {

// The units of one RUDP queue. It grows 16 at a time, each chunk counting kChunkBytes, for as long as it holds less
// than 256 KB, and shrinks only on Release. Not thread-safe.
template <typename Unit, int kChunkBytes>
class CUnitPool {
public:
    static constexpr int kLimit = 0x40000;
    static constexpr int kChunkUnits = 16;
    static constexpr int kMaxChunks = (kLimit + kChunkBytes - 1) / kChunkBytes;
    static constexpr int kMaxUnits = kMaxChunks * kChunkUnits;

    int TotalSize() const { return m_iChunks * kChunkBytes; }
    bool AtLimit() const { return m_iChunks == kMaxChunks; }
    int FreeCount() const { return m_iFree; }

    // Not at the limit. False when there is no memory.
    bool Grow()
    {
        std::unique_ptr<Unit[]>& chunk = m_chunks[m_iChunks];
        chunk.reset(new (std::nothrow) Unit[kChunkUnits]());
        if (!chunk) {
            return false;
        }
        ++m_iChunks;
        for (int i = 0; i < kChunkUnits; ++i) {
            Give(&chunk[i]);
        }
        return true;
    }

    // Null when none is free.
    Unit* Take() { return m_iFree > 0 ? m_free[--m_iFree] : nullptr; }
    void Give(Unit* pUnit) { m_free[m_iFree++] = pUnit; }

    // Frees the units that are handed out too.
    void Release() { *this = {}; }

private:
    std::array<std::unique_ptr<Unit[]>, kMaxChunks> m_chunks;
    std::array<Unit*, kMaxUnits> m_free{};
    int m_iChunks = 0;
    int m_iFree = 0;
};

}  // namespace Ostrel
