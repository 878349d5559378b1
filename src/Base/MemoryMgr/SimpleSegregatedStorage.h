#pragma once

#include <cstddef>

#include "quarn/types.h"

namespace Ostrel {

// A list of free chunks of one size in address order, linked through the chunks themselves. Not thread-safe.
class CSimpleSegregatedStorage {
public:
    // The size is a multiple of a pointer's.
    explicit CSimpleSegregatedStorage(size_t partitionSize) : m_partitionSize(partitionSize) {}

    size_t PartitionSize() const { return m_partitionSize; }

    // Cuts the memory into that many chunks and enters them.
    void AddRun(BYTE* pRun, size_t count);

    // Takes out the lowest run of that many neighbouring chunks; null when there is none.
    BYTE* TakeRun(size_t count);

    // Takes out the run at that address if every chunk of it is free.
    bool TakeRunAt(const BYTE* pRun, size_t count);

    void Clear() { m_pFirst = nullptr; }

private:
    struct CHUNK {
        CHUNK* pNext;
    };

    CHUNK** LinkTo(const void* pAddress);
    CHUNK* EndOfRun(CHUNK* pStart, size_t& count) const;

    const size_t m_partitionSize;
    CHUNK* m_pFirst = nullptr;
};

}  // namespace Ostrel
