#include "src/Base/MemoryMgr/MemoryMgr.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Sanitizers.h"
#include "src/Base/MemoryMgr/BoostMemPool.h"
#include "src/Base/MemoryMgr/MemPool.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/NeverDestroyed.h"
#include "src/Base/Utils/Utils.h"

#ifdef ZRT_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, size)
#define ASAN_UNPOISON_MEMORY_REGION(address, size)
#endif

namespace Ostrel {
namespace {

constexpr DWORD kMaxSize = std::numeric_limits<DWORD>::max();
constexpr DWORD kUnitAlignment = 16;
constexpr int kFreedUnit = -2;

struct BLOCK_HEADER {
    DWORD enumType;
    DWORD dwChunkNum;
};

struct BLOCK_GEOMETRY {
    DWORD dwChunkSize;
    DWORD dwChunksPerBlock;
};

BLOCK_GEOMETRY GeometryOf(DWORD enumType)
{
    return enumType == kBlockTypeSmall ? BLOCK_GEOMETRY{0x8000, 64} : BLOCK_GEOMETRY{0x200000, 32};
}

// The results of a failure that is the caller's mistake.
std::nullptr_t AssertNull()
{
    Utils_Assert();
    return nullptr;
}

BOOL AssertFalse()
{
    Utils_Assert();
    return FALSE;
}

std::atomic<CMemoryMgr*> s_pMemoryMgr{nullptr};

CRuntimeMutex& CreationLock()
{
    static CNeverDestroyed<CRuntimeMutex> s_lock;
    return *s_lock;
}

}  // namespace

CMemoryMgr* GetMemoryMgr()
{
    if (CMemoryMgr* pMemoryMgr = s_pMemoryMgr) {
        return pMemoryMgr;
    }
    const std::lock_guard lock(CreationLock());
    if (!s_pMemoryMgr) {
        std::unique_ptr<CMemoryMgr> pNew(new (std::nothrow) CMemoryMgr);
        if (pNew && pNew->CheckResource()) {
            s_pMemoryMgr = pNew.release();
        }
    }
    return s_pMemoryMgr;
}

void DestroyMemoryMgr()
{
    delete s_pMemoryMgr.exchange(nullptr);
}

CMemoryMgr::~CMemoryMgr()
{
    for (const auto& pPool : m_pMemPool) {
        delete pPool.load();
    }
    for (const auto& pPool : m_pBoostMemPool) {
        delete pPool.load();
    }
}

BOOL CMemoryMgr::CheckResource() const
{
    return m_poolLock.IsValid() && m_blockPoolLock.IsValid();
}

int CMemoryMgr::CreateMemoryPool(DWORD dwChunkSize, int nOnceAlloc, int nMaxAlloc, BOOL bAutoRelease)
{
    if (nOnceAlloc < 1 || nMaxAlloc < 1) {
        return -1;
    }
    if (dwChunkSize > kMaxSize - kUnitHeaderSize - kUnitAlignment) {
        return FailHandle(kErrResource);
    }
    const int nIndex = ClaimDefinition({true, bAutoRelease != FALSE, dwChunkSize, nOnceAlloc, nMaxAlloc});
    if (nIndex >= 0) {
        LogDebug("CMemoryMgr::CreateMemoryPool, nIndex[%d], dwChunkSize[%d], nOnceAlloc[%d], nMaxAlloc[%d]", nIndex,
                 dwChunkSize, nOnceAlloc, nMaxAlloc);
    }
    LogTagged(kLogTagMemory, "CMemoryMgr::CreateMemoryPool, nIndex[%d], dwChunkSize[%d], nOnceAlloc[%d], nMaxAlloc[%d]",
              nIndex, dwChunkSize, nOnceAlloc, nMaxAlloc);
    return nIndex;
}

int CMemoryMgr::CreateMemoryPoolByParam(const MEM_POOL_PARAM& param)
{
    return CreateMemoryPool(param.dwChunkSize, param.nOnceAlloc, static_cast<int>(param.nMaxAlloc),
                            param.byAutoRelease);
}

int CMemoryMgr::ClaimDefinition(const POOL_DEFINITION& definition)
{
    const std::lock_guard lock(m_poolLock);
    const auto unused = std::find_if(m_definitions.begin(), m_definitions.end(),
                                     [](const POOL_DEFINITION& candidate) { return !candidate.bInUse; });
    if (unused == m_definitions.end()) {
        return -1;
    }
    *unused = definition;
    return static_cast<int>(unused - m_definitions.begin());
}

BOOL CMemoryMgr::ReleaseMemoryPool(int nIndex)
{
    if (!IsPoolIndex(nIndex)) {
        LogError("CMemoryMgr::ReleaseMemoryPool, Invalid nIndex[%d], m_dwTotalPoolNum[%d]", nIndex, kTotalPoolNum);
        return AssertFalse();
    }
    LogTagged(kLogTagMemory, "CMemoryMgr::ReleaseMemoryPool, nIndex[%d]", nIndex);

    const std::lock_guard lock(m_poolLock);
    if (!std::exchange(m_definitions[nIndex], {}).bInUse) {
        Utils_Assert();
    }
    delete m_pMemPool[nIndex].exchange(nullptr);
    return TRUE;
}

void* CMemoryMgr::NewMemory(DWORD dwNeedSize, int nIndex)
{
    if (!CheckResource()) {
        LogError("CMemoryMgr::NewMemory, CheckResource Failed or m_pMemPool[0x%X]==NULL", LogPtr(&m_pMemPool));
        return nullptr;
    }
    if (!IsPoolIndex(nIndex)) {
        LogError("CMemoryMgr::NewMemory, Invalid Param, nIndex[%d], m_dwTotalPoolNum[0x%X]", nIndex, kTotalPoolNum);
        return AssertNull();
    }
    if (!m_pMemPool[nIndex] && !AllocMemoryPoolByIndex(dwNeedSize, nIndex)) {
        LogError("CMemoryMgr::NewMemory, AllocMemoryPoolByIndex Failed, dwNeedSize[%d], nIndex[0x%X]", dwNeedSize,
                 nIndex);
        return AssertNull();
    }
    if (!CheckAllocSize(dwNeedSize, nIndex)) {
        LogError("CMemoryMgr::NewMemory, CheckAllocSize Failed, dwNeedSize[%d], nIndex[0x%X]", dwNeedSize, nIndex);
        return AssertNull();
    }

    CMemPool* pPool = m_pMemPool[nIndex];
    auto* pUnit = static_cast<BYTE*>(pPool->NewAlloc());
    if (!pUnit) {
        LogError("CMemoryMgr::NewMemory, NewAlloc Failed, nIndex[%d], m_pMemPool[0x%X]", nIndex, LogPtr(&m_pMemPool));
        return AssertNull();
    }
    BYTE* pMemory = pUnit + kUnitHeaderSize;
    PoolIndexOf(pMemory) = nIndex;
    ASAN_UNPOISON_MEMORY_REGION(pMemory, dwNeedSize);
    LogTagged(kLogTagMemory, "CMemoryMgr::NewMemory, nIndex[%d], dwNeedSize[%d], pMemory[0x%X], GetAllocCount[%d]",
              nIndex, dwNeedSize, LogPtr(pMemory), pPool->GetAllocCount());
    return pMemory;
}

BOOL CMemoryMgr::AllocMemoryPoolByIndex(DWORD dwNeedSize, int nIndex)
{
    if (!IsPoolIndex(nIndex)) {
        LogError(
            "CMemoryMgr::AllocMemoryPoolByIndex, Invalid Param, m_pMemPool[0x%X], nIndex[%d], m_dwTotalPoolNum[%d]",
            LogPtr(&m_pMemPool), nIndex, kTotalPoolNum);
        return AssertFalse();
    }

    const std::lock_guard lock(m_poolLock);
    const POOL_DEFINITION& definition = m_definitions[nIndex];
    if (!definition.bInUse) {
        // An empty pool left here would spoil the index for its next owner.
        return Fail(kErrResource);
    }
    if (!m_pMemPool[nIndex]) {
        const DWORD dwPadded = (definition.dwChunkSize + kUnitAlignment - 1) / kUnitAlignment * kUnitAlignment;
        auto* pPool = new (std::nothrow)
            CMemPool(kUnitHeaderSize + dwPadded, definition.nOnceAlloc, definition.nMaxAlloc, definition.bAutoRelease);
        m_pMemPool[nIndex] = pPool;
        LogDebug(
            "CMemoryMgr::AllocMemoryPoolByIndex, CMemoryMgr[0x%X], MemPoolIndex[%d], MemPool[0x%X], dwChunkSize[%d]",
            LogPtr(this), nIndex, LogPtr(pPool), definition.dwChunkSize);
    }
    return m_pMemPool[nIndex] ? CheckAllocSize(dwNeedSize, nIndex) : AssertFalse();
}

// Needs no lock: a definition does not change while its pool exists.
BOOL CMemoryMgr::CheckAllocSize(DWORD dwNeedSize, int nIndex) const
{
    return dwNeedSize <= m_definitions[nIndex].dwChunkSize || Fail(kErrResource);
}

BOOL CMemoryMgr::DelMemory(void* pMemory)
{
    if (!pMemory) {
        LogError("CMemoryMgr::DelMemory, Invalid Param, pMemory[0x%X], m_pMemPool[0x%X]", LogPtr(pMemory),
                 LogPtr(&m_pMemPool));
        return AssertFalse();
    }
    const int nIndex = PoolIndexOf(pMemory);
    LogTagged(kLogTagMemory, "CMemoryMgr::DelMemory, CMemoryMgr[0x%X], nIndex[%d], pMemory[0x%X]", LogPtr(this), nIndex,
              LogPtr(pMemory));
    if (!IsPoolIndex(nIndex)) {
        LogError("CMemoryMgr::DelMemory, Invalid nIndex[%d], m_dwTotalPoolNum[%d], pMemory[0x%X], m_pMemPool[0x%X]",
                 nIndex, kTotalPoolNum, LogPtr(pMemory), LogPtr(&m_pMemPool));
        return AssertFalse();
    }
    CMemPool* pPool = m_pMemPool[nIndex];
    if (!pPool) {
        LogError("CMemoryMgr::DelMemory, m_pMemPool[%d] == NULL, pMemory[0x%X], m_pMemPool[0x%X]", nIndex,
                 LogPtr(pMemory), LogPtr(&m_pMemPool));
        return AssertFalse();
    }

    PoolIndexOf(pMemory) = kFreedUnit;
    ASAN_POISON_MEMORY_REGION(pMemory, pPool->GetUnitSize() - kUnitHeaderSize);
    pPool->DelAlloc(static_cast<BYTE*>(pMemory) - kUnitHeaderSize);
    return TRUE;
}

void* CMemoryMgr::NewBlockMemory(DWORD dwSize, DWORD enumType)
{
    if (!CheckResource()) {
        Fail(kErrResource, "CMemoryMgr::NewBlockMemory, m_pBoostMemPool[0x%X], enumType[%d]", LogPtr(&m_pBoostMemPool),
             enumType);
        return nullptr;
    }
    if (enumType >= kBlockTypeCount) {
        Fail(kErrResource, "CMemoryMgr::NewBlockMemory, Invalid enumType[%d]", enumType);
        return AssertNull();
    }
    if (!m_pBoostMemPool[enumType] && !CreateBoostMemObject(enumType)) {
        LogError("CMemoryMgr::NewBlockMemory, CreateBoostMemObject Failed, enumType[%d]", enumType);
        return nullptr;
    }
    if (enumType != kBlockTypeSmall && enumType != kBlockTypeLarge) {
        Fail(kErrResource, "CMemoryMgr::NewBlockMemory, 2 Invalid enumType[%d]", enumType);
        return AssertNull();
    }

    const size_t total = sizeof(BLOCK_HEADER) + dwSize;
    const auto dwChunkNum = static_cast<DWORD>(total / GeometryOf(enumType).dwChunkSize + 1);
    void* pChunks = total <= kMaxSize ? m_pBoostMemPool[enumType].load()->OrderedMalloc(dwChunkNum) : nullptr;
    if (!pChunks) {
        Fail(kErrResource,
             "CMemoryMgr::NewBlockMemory, OrderedMalloc Failed, m_pBoostMemPool[0x%X], enumType[%d], dwChunkNum[%d]",
             LogPtr(&m_pBoostMemPool), enumType, dwChunkNum);
        return nullptr;
    }
    return new (pChunks) BLOCK_HEADER{enumType, dwChunkNum} + 1;
}

BOOL CMemoryMgr::CreateBoostMemObject(DWORD enumType)
{
    const std::lock_guard lock(m_blockPoolLock);
    if (m_pBoostMemPool[enumType]) {
        return TRUE;
    }
    const BLOCK_GEOMETRY geometry = GeometryOf(enumType);
    auto* pPool = new (std::nothrow) CBoostMemPool(geometry.dwChunkSize, geometry.dwChunksPerBlock);
    if (!pPool) {
        return Fail(kErrResource);
    }
    pPool->SetMaxBlockNum(m_pMaxBlockNum[enumType]);
    m_pBoostMemPool[enumType] = pPool;
    return TRUE;
}

void CMemoryMgr::DelBlockMemory(void* pMemory)
{
    const unsigned table = LogPtr(&m_pBoostMemPool);
    BLOCK_HEADER* pHeader = pMemory ? static_cast<BLOCK_HEADER*>(pMemory) - 1 : nullptr;
    if (!pHeader) {
        LogError("CMemoryMgr::DelBlockMemory, Invalid Param, m_pBoostMemPool[0x%X], pMemory[0x%X]", table,
                 LogPtr(pMemory));
    } else if (pHeader->enumType >= kBlockTypeCount) {
        LogError("CMemoryMgr::DelBlockMemory, Invalid enumType[%d], m_pBoostMemPool[0x%X], pMemory[0x%X]",
                 pHeader->enumType, table, LogPtr(pMemory));
    } else if (pHeader->dwChunkNum == 0) {
        LogError("CMemoryMgr::DelBlockMemory, dwChunkNum == 0, enumType[%d], m_pBoostMemPool[0x%X], pMemory[0x%X]",
                 pHeader->enumType, table, LogPtr(pMemory));
    } else if (CBoostMemPool* pPool = m_pBoostMemPool[pHeader->enumType]) {
        pPool->OrderedFree(pHeader, pHeader->dwChunkNum);
        return;
    } else {
        LogError("CMemoryMgr::DelBlockMemory, m_pBoostMemPool[%d] == NULL, m_pBoostMemPool[0x%X], pMemory[0x%X]",
                 pHeader->enumType, table, LogPtr(pMemory));
    }
    Utils_Assert();
}

void* CMemoryMgr::NewArray(DWORD dwSize)
{
    void* pMemory = std::malloc(std::max<DWORD>(dwSize, 1));
    if (!pMemory) {
        Fail(kErrResource);
    }
    return pMemory;
}

void CMemoryMgr::DelArray(void* pMemory)
{
    std::free(pMemory);
}

BOOL CMemoryMgr::ReleaseIdleBoostMem(DWORD enumType)
{
    if (enumType >= kBlockTypeCount) {
        Fail(kErrResource, "CMemoryMgr::ReleaseIdleBoostMem, Invalid Param, enumType[%d], m_pMaxBlockNum[0x%X]",
             enumType, LogPtr(&m_pMaxBlockNum));
        return AssertFalse();
    }
    CBoostMemPool* pPool = m_pBoostMemPool[enumType];
    return pPool && pPool->ReleaseMemory();
}

void CMemoryMgr::ReleaseIdleMemPool()
{
    const std::lock_guard lock(m_poolLock);
    for (CMemPool* pPool : m_pMemPool) {
        if (pPool) {
            pPool->ReleaseIDEMemory();
        }
    }
}

}  // namespace Ostrel
