#include "src/Base/MemoryMgr/MemPool.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CMemPool::CMemPool(DWORD dwUnitSize, DWORD dwUnitsPerBlock, DWORD dwMaxUnits, BOOL bAutoRelease)
    : m_dwUnitSize(dwUnitSize),
      m_dwUnitsPerBlock(dwUnitsPerBlock),
      m_dwMaxUnits(dwUnitSize > 0 && dwUnitsPerBlock > 0 ? dwMaxUnits : 0),
      m_bAutoRelease(bAutoRelease)
{}

void* CMemPool::NewAlloc()
{
    std::unique_lock lock(m_mutex);
    const auto hasRoom = [this](const BLOCK& block) { return block.dwUsed < m_dwUnitsPerBlock; };
    const size_t index = std::find_if(m_blocks.begin(), m_blocks.end(), hasRoom) - m_blocks.begin();
    if (index == m_blocks.size() && !AddBlock()) {
        Utils_Assert();
        return nullptr;
    }

    BLOCK& block = m_blocks[index];
    const size_t unit =
        std::find(block.pInUse.get(), block.pInUse.get() + m_dwUnitsPerBlock, false) - block.pInUse.get();
    block.pInUse[unit] = true;
    ++block.dwUsed;
    ++m_dwAllocCount;
    BYTE* pUnit = block.pUnits.get() + unit * m_dwUnitSize;
    lock.unlock();

    LogTagged(kLogTagMemory, "[0x%X]CMemPool::NewAlloc, m_dwUnitSize[%d], index[%d], Addr[0x%X]", LogPtr(this),
              m_dwUnitSize, UnitNumber(index, unit), LogPtr(pUnit));
    return pUnit;
}

bool CMemPool::AddBlock()
{
    if (m_dwAllocFromSysCount >= m_dwMaxUnits) {
        LogError("[0x%X]CMemPool::NewAlloc, MEM_POOL_ERROR_NOMOREBUF", LogPtr(this));
        return false;
    }
    if (m_blocks.size() == m_blocks.capacity() && !EnlargeTable()) {
        return false;
    }

    BLOCK block;
    block.pUnits.reset(new (std::nothrow) BYTE[BlockSize()]);
    block.pInUse.reset(new (std::nothrow) bool[m_dwUnitsPerBlock]());
    if (!block.pUnits || !block.pInUse) {
        LogError("[0x%X]CMemPool::NewAlloc(), pAddrToUse == NULL, m_dwAllocFromSysCount[%d]", LogPtr(this),
                 GetAllocFromSysCount());
        return false;
    }
    m_blocks.push_back(std::move(block));
    m_dwAllocFromSysCount += m_dwUnitsPerBlock;
    return true;
}

bool CMemPool::EnlargeTable()
{
    const DWORD dwSize = UnitNumber(m_blocks.size(), 0);
    LogTagged(kLogTagMemory, "[0x%X]CMemPool::NewAlloc, size[%d], resize[%d]", LogPtr(this), dwSize,
              dwSize + m_dwUnitsPerBlock);
    try {
        m_blocks.reserve(m_blocks.size() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        LogTagged(kLogTagMemory,
                  "[0x%X]CMemPool::NewAlloc, MEM_POOL_ERROR_EXCEPTION, dwUseSize[%d], m_dwAllocFromSysCount[%d]",
                  LogPtr(this), dwSize, GetAllocFromSysCount());
        return false;
    }
}

void CMemPool::DelAlloc(void* lpAddr)
{
    if (!lpAddr) {
        LogError("CMemPool::DelAlloc, lpAddr == NULL");
        return;
    }

    // An address below the block gives an offset beyond it.
    const auto offsetIn = [lpAddr](const BLOCK& block) {
        return reinterpret_cast<uintptr_t>(lpAddr) - reinterpret_cast<uintptr_t>(block.pUnits.get());
    };
    std::unique_lock lock(m_mutex);
    const auto block = std::find_if(m_blocks.begin(), m_blocks.end(),
                                    [&](const BLOCK& candidate) { return offsetIn(candidate) < BlockSize(); });
    if (block == m_blocks.end() || offsetIn(*block) % m_dwUnitSize != 0 ||
        !block->pInUse[offsetIn(*block) / m_dwUnitSize]) {
        LogError("[0x%X]CMemPool::DelAlloc, memory not find, lpAddr[0x%X]", LogPtr(this), LogPtr(lpAddr));
        Utils_Assert();
        return;
    }

    const size_t unit = offsetIn(*block) / m_dwUnitSize;
    const DWORD dwAllocIndex = UnitNumber(block - m_blocks.begin(), unit);
    block->pInUse[unit] = false;
    --block->dwUsed;
    if (--m_dwAllocCount == 0 && m_bAutoRelease) {
        ReleaseAll();
    }
    lock.unlock();

    LogTagged(kLogTagMemory, "[0x%X]CMemPool::DelAlloc, Release, dwAllocIndex[%d], Addr[0x%X]", LogPtr(this),
              dwAllocIndex, LogPtr(lpAddr));
}

void CMemPool::ReleaseIDEMemory()
{
    std::unique_lock lock(m_mutex);
    const auto isIdle = [](const BLOCK& block) { return block.dwUsed == 0; };
    m_blocks.erase(std::remove_if(m_blocks.begin(), m_blocks.end(), isIdle), m_blocks.end());
    const DWORD dwLeft = UnitNumber(m_blocks.size(), 0);
    const DWORD dwReleased = m_dwAllocFromSysCount.exchange(dwLeft) - dwLeft;
    lock.unlock();

    LogDebug("[0x%X]CMemPool::ReleaseIDEMemory, ReleaseCount[%d], AllocFromSysCount[%d], MemPoolSize[%d]kb",
             LogPtr(this), dwReleased, dwLeft, static_cast<DWORD>(size_t{dwLeft} * m_dwUnitSize / 1024));
}

void CMemPool::ReleaseAll()
{
    const std::lock_guard lock(m_mutex);
    m_blocks.clear();
    m_dwAllocFromSysCount = 0;
    m_dwAllocCount = 0;
}

}  // namespace Ostrel
