#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"

namespace Ostrel {

// Units of one size, cut from blocks that the pool takes from the heap one at a time. It hands out the first free unit,
// so that the later blocks fall idle first. Any thread may call any operation.
class CMemPool {
public:
    // The maximum is looked at before a block is added, so the last block may pass it. With bAutoRelease all blocks go
    // back to the heap whenever no unit is in use.
    CMemPool(DWORD dwUnitSize, DWORD dwUnitsPerBlock, DWORD dwMaxUnits, BOOL bAutoRelease);
    CMemPool(const CMemPool&) = delete;
    CMemPool& operator=(const CMemPool&) = delete;
    virtual ~CMemPool() = default;

    // Null when the maximum is reached or the heap has no block.
    void* NewAlloc();

    // Anything but a unit in use is logged and otherwise ignored.
    void DelAlloc(void* lpAddr);

    // Frees the blocks that have no unit in use.
    void ReleaseIDEMemory();

    // Frees every block, and with them the units in use.
    void ReleaseAll();

    DWORD GetUnitSize() const { return m_dwUnitSize; }
    DWORD GetAllocCount() const { return m_dwAllocCount; }
    DWORD GetAllocFromSysCount() const { return m_dwAllocFromSysCount; }

private:
    struct BLOCK {
        std::unique_ptr<BYTE[]> pUnits;
        std::unique_ptr<bool[]> pInUse;
        DWORD dwUsed = 0;
    };

    bool AddBlock();
    bool EnlargeTable();
    size_t BlockSize() const { return size_t{m_dwUnitSize} * m_dwUnitsPerBlock; }
    DWORD UnitNumber(size_t block, size_t unit) const { return static_cast<DWORD>(block * m_dwUnitsPerBlock + unit); }

    const DWORD m_dwUnitSize;
    const DWORD m_dwUnitsPerBlock;
    const DWORD m_dwMaxUnits;
    const bool m_bAutoRelease;

    CRuntimeMutex m_mutex;        // guards the blocks, and writes to the counts
    std::vector<BLOCK> m_blocks;  // oldest first
    std::atomic<DWORD> m_dwAllocFromSysCount{0};
    std::atomic<DWORD> m_dwAllocCount{0};
};

}  // namespace Ostrel
