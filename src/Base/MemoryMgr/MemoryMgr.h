#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "quarn/types.h"
#include "runtime/RuntimeMutex.h"

namespace Ostrel {

class CBoostMemPool;
class CMemPool;

struct MEM_POOL_PARAM {
    DWORD dwChunkSize;  // the largest allocation that the pool serves
    int nOnceAlloc;     // units that it grows by
    DWORD nMaxAlloc;    // units beyond which it stops growing
    BYTE byAutoRelease;
};

// The types of block memory.
constexpr DWORD kBlockTypeSmall = 0;  // runs of 32 KB chunks
constexpr DWORD kBlockTypeLarge = 1;  // runs of 2 MB chunks

// Numbered pools of fixed-size units, block pools for large buffers, and plain heap arrays. Any thread may allocate and
// free. Releasing a pool, or the manager, frees the memory that is still handed out too.
class CMemoryMgr {
public:
    // Pooled memory has this many bytes in front of it, the last four of which hold the index of its pool.
    static constexpr DWORD kUnitHeaderSize = 16;
    static int& PoolIndexOf(void* pMemory) { return static_cast<int*>(pMemory)[-1]; }

    CMemoryMgr() = default;
    CMemoryMgr(const CMemoryMgr&) = delete;
    CMemoryMgr& operator=(const CMemoryMgr&) = delete;
    virtual ~CMemoryMgr();

    BOOL CheckResource() const;

    // The pool's index, or -1. It takes no memory before its first allocation. With bAutoRelease it frees its blocks
    // whenever no unit is in use.
    int CreateMemoryPool(DWORD dwChunkSize, int nOnceAlloc, int nMaxAlloc, BOOL bAutoRelease);
    int CreateMemoryPoolByParam(const MEM_POOL_PARAM& param);
    BOOL ReleaseMemoryPool(int nIndex);

    // Aligned to 16 bytes; null when the pool is exhausted or its chunks are too small.
    void* NewMemory(DWORD dwNeedSize, int nIndex);
    BOOL DelMemory(void* pMemory);

    // Aligned to 8 bytes; null with last error 41.
    void* NewBlockMemory(DWORD dwSize, DWORD enumType);
    void DelBlockMemory(void* pMemory);

    // Heap memory, which needs no manager. Null with last error 41; a size of 0 gives a valid block.
    static void* NewArray(DWORD dwSize);
    static void DelArray(void* pMemory);

    // Give wholly unused blocks back to the heap. The first says whether there was one.
    BOOL ReleaseIdleBoostMem(DWORD enumType);
    void ReleaseIdleMemPool();

private:
    static constexpr int kTotalPoolNum = 2048;
    static constexpr DWORD kBlockTypeCount = 16;

    struct POOL_DEFINITION {
        bool bInUse;
        bool bAutoRelease;
        DWORD dwChunkSize;
        int nOnceAlloc;
        int nMaxAlloc;
    };

    static bool IsPoolIndex(int nIndex) { return nIndex >= 0 && nIndex < kTotalPoolNum; }
    int ClaimDefinition(const POOL_DEFINITION& definition);
    BOOL AllocMemoryPoolByIndex(DWORD dwNeedSize, int nIndex);
    BOOL CheckAllocSize(DWORD dwNeedSize, int nIndex) const;
    BOOL CreateBoostMemObject(DWORD enumType);

    CRuntimeMutex m_poolLock;  // the definitions, and writes to m_pMemPool
    std::array<POOL_DEFINITION, kTotalPoolNum> m_definitions{};
    std::array<std::atomic<CMemPool*>, kTotalPoolNum> m_pMemPool{};

    CRuntimeMutex m_blockPoolLock;  // writes to m_pBoostMemPool
    std::array<std::atomic<CBoostMemPool*>, kBlockTypeCount> m_pBoostMemPool{};
    const std::array<DWORD, kBlockTypeCount> m_pMaxBlockNum{};  // 0 is no limit
};

// The process-wide manager, created on first use; null when that fails. The core's last Fini destroys it.
CMemoryMgr* GetMemoryMgr();
void DestroyMemoryMgr();

}  // namespace Ostrel
