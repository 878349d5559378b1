#include "src/Base/MemoryMgr/BoostMemPool.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <numeric>

#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

constexpr size_t kDefaultStartSize = 32;

// Keeps a run from spanning two blocks that the heap has put side by side.
constexpr size_t kBlockGap = 12;

}  // namespace

CBoostMemPool::CBoostMemPool(DWORD dwRequestedSize, DWORD dwStartSize)
    : CSimpleSegregatedStorage(std::lcm(std::max<size_t>(dwRequestedSize, 1), sizeof(void*))),
      m_dwRequestedSize(dwRequestedSize),
      m_startSize(dwStartSize != 0 ? dwStartSize : kDefaultStartSize),
      m_nextSize(m_startSize)
{}

size_t CBoostMemPool::ChunksFor(DWORD n) const
{
    return (size_t{n} * m_dwRequestedSize + PartitionSize() - 1) / PartitionSize();
}

void* CBoostMemPool::OrderedMalloc(DWORD n)
{
    if (!m_mutex.IsValid()) {
        Fail(kErrResource);
        return nullptr;
    }
    const size_t count = ChunksFor(n);
    if (count == 0) {
        return nullptr;
    }
    const std::lock_guard lock(m_mutex);
    BYTE* pRun = TakeRun(count);
    return pRun ? pRun : TakeFromNewBlock(count);
}

BYTE* CBoostMemPool::TakeFromNewBlock(size_t count)
{
    const DWORD dwLimit = m_dwMaxBlockNum;
    if (dwLimit != 0 && m_blocks.size() >= dwLimit) {
        LogError("[OrderedMalloc] block reached limit");
        return nullptr;
    }

    // The size is kept only once it could be had: one impossible request must not make every later block impossible.
    const size_t blockSize = std::max(m_nextSize, count);
    try {
        m_blocks.push_back({std::unique_ptr<BYTE[]>(new BYTE[blockSize * PartitionSize() + kBlockGap]), blockSize});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    m_nextSize = blockSize;

    BYTE* pRun = m_blocks.back().pChunks.get();
    AddRun(pRun + count * PartitionSize(), blockSize - count);
    return pRun;
}

void CBoostMemPool::OrderedFree(void* pChunks, DWORD n)
{
    const std::lock_guard lock(m_mutex);
    AddRun(static_cast<BYTE*>(pChunks), ChunksFor(n));
}

BOOL CBoostMemPool::ReleaseMemory()
{
    const std::lock_guard lock(m_mutex);
    const size_t before = m_blocks.size();
    const auto takeIfIdle = [this](const BLOCK& block) { return TakeRunAt(block.pChunks.get(), block.count); };
    m_blocks.erase(std::remove_if(m_blocks.begin(), m_blocks.end(), takeIfIdle), m_blocks.end());
    m_nextSize = m_startSize;
    return m_blocks.size() < before;
}

BOOL CBoostMemPool::PurgeMemory()
{
    const std::lock_guard lock(m_mutex);
    const bool bHadBlock = !m_blocks.empty();
    Clear();
    m_blocks.clear();
    m_nextSize = m_startSize;
    return bHadBlock;
}

}  // namespace Ostrel
