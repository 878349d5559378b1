#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"
#include "src/Base/MemoryMgr/SimpleSegregatedStorage.h"

namespace Ostrel {

// Serves large buffers as runs of neighbouring chunks, cut from few heap blocks. Any thread may call any operation.
class CBoostMemPool : private CSimpleSegregatedStorage {
public:
    // A block has dwStartSize chunks (32 for 0), or as many as the largest request since the last release needed.
    CBoostMemPool(DWORD dwRequestedSize, DWORD dwStartSize);
    CBoostMemPool(const CBoostMemPool&) = delete;
    CBoostMemPool& operator=(const CBoostMemPool&) = delete;
    virtual ~CBoostMemPool() = default;

    // Room for n times the requested size, at the lowest address that has it; null when there is none.
    void* OrderedMalloc(DWORD n);
    void OrderedFree(void* pChunks, DWORD n);

    // Free the blocks that are wholly unused, or all of them. Each says whether there was one.
    BOOL ReleaseMemory();
    BOOL PurgeMemory();

    // 0 is no limit.
    void SetMaxBlockNum(DWORD dwLimit) { m_dwMaxBlockNum = dwLimit; }

private:
    struct BLOCK {
        std::unique_ptr<BYTE[]> pChunks;
        size_t count;
    };

    size_t ChunksFor(DWORD n) const;
    BYTE* TakeFromNewBlock(size_t count);

    const DWORD m_dwRequestedSize;
    const size_t m_startSize;
    std::atomic<DWORD> m_dwMaxBlockNum{0};

    CRuntimeMutex m_mutex;  // guards the free list and what follows
    size_t m_nextSize;
    std::vector<BLOCK> m_blocks;
};

}  // namespace Ostrel
