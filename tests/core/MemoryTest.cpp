/*
 * Checks the memory pools from the bottom up: CMemPool with units of one size, CBoostMemPool with
 * runs of neighbouring units, then the core's memory manager, which reaches its pools by index or
 * block type. The first two are built directly in the tests, while the manager comes from the
 * running core of the fixture. Most checks free units in a chosen order and then look at which
 * addresses the next requests return.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "src/Base/MemoryMgr/BoostMemPool.h"
#include "src/Base/MemoryMgr/MemPool.h"
#include "src/Base/MemoryMgr/MemoryMgr.h"
#include "src/Base/Utils/ObjectBase.h"
#include "tests/core/CoreFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

class MemoryManager : public CoreFixture {
protected:
    // Base classes are constructed before members, so the fixture's constructor has finished when
    // the manager is fetched.
    CMemoryMgr& memory = *GetMemoryMgr();
};

// Makes exactly count requests and keeps null results too, so a test can compare where the pool
// ran out.
std::vector<BYTE*> Take(CMemPool& pool, size_t count)
{
    std::vector<BYTE*> units;
    while (units.size() < count) {
        units.push_back(static_cast<BYTE*>(pool.NewAlloc()));
    }
    return units;
}

}  // namespace

TEST(UnitPool, GrowsByBlocksToItsMaximumAndHandsOutTheFirstFreeUnit)
{
    // The maximum of 6 is met in whole blocks of 4, so two blocks give 8 units before a request
    // fails.
    CMemPool pool(32, 4, 6, FALSE);
    const auto units = Take(pool, 8);
    EXPECT_NE(units[7], nullptr);
    EXPECT_EQ(pool.NewAlloc(), nullptr);

    int foreign = 0;
    pool.DelAlloc(units[6]);
    pool.DelAlloc(units[1]);
    // A unit that is already free, an address inside a unit, a foreign address and null must all
    // be ignored: the count stays at 8 - 2 = 6.
    for (void* pWrong : std::initializer_list<void*>{units[1], units[2] + 1, &foreign, nullptr}) {
        pool.DelAlloc(pWrong);
    }
    EXPECT_EQ(pool.GetAllocCount(), 6u);
    // The lowest free unit goes first, although units[6] was freed before units[1].
    EXPECT_EQ(Take(pool, 3), (std::vector<BYTE*>{units[1], units[6], nullptr}));
}

TEST(UnitPool, GivesBackOnlyIdleBlocks)
{
    CMemPool pool(32, 2, 100, TRUE);
    const auto units = Take(pool, 6);
    // The blocks hold units 0-1, 2-3 and 4-5. These releases empty only the middle one, so 4 of
    // the 6 units stay.
    for (const int i : {1, 2, 3, 4}) {
        pool.DelAlloc(units[i]);
    }
    pool.ReleaseIDEMemory();
    EXPECT_EQ(pool.GetAllocFromSysCount(), 4u);
    EXPECT_EQ(Take(pool, 2), (std::vector<BYTE*>{units[1], units[4]}));

    // The count stays at 4 while a unit is still in use, even after 0 and 1 have left their block
    // idle. Freeing the last one gives back both blocks.
    for (const int i : {0, 1, 4, 5}) {
        EXPECT_EQ(pool.GetAllocFromSysCount(), 4u);
        pool.DelAlloc(units[i]);
    }
    EXPECT_EQ(pool.GetAllocFromSysCount(), 0u);
    EXPECT_NE(pool.NewAlloc(), nullptr);
}

TEST(BlockPool, JoinsFreedNeighboursAndReleasesOnlyWhollyFreeBlocks)
{
    CBoostMemPool pool(64, 8);
    pool.SetMaxBlockNum(1);
    const auto take = [&](DWORD n) { return static_cast<BYTE*>(pool.OrderedMalloc(n)); };
    BYTE* pFirst = take(2);
    BYTE* pSecond = take(3);
    BYTE* pThird = take(3);
    EXPECT_EQ(pSecond, pFirst + 2 * 64);
    EXPECT_EQ(take(1), nullptr);

    pool.OrderedFree(pThird, 3);
    pool.OrderedFree(pFirst, 2);
    // Five units are free, but in runs of 2 and 3 with pSecond between them, so 4 neighbours can't
    // be found.
    EXPECT_EQ(take(4), nullptr);
    EXPECT_FALSE(pool.ReleaseMemory());
    pool.OrderedFree(pSecond, 3);
    // Freeing the middle run has joined all three into one of 8 that starts at pFirst.
    EXPECT_EQ(take(8), pFirst);

    // A large request sets the size of the blocks that follow it.
    pool.SetMaxBlockNum(3);
    BYTE* pLarge = take(20);
    BYTE* pSmall = take(1);
    // The first two blocks are full, so pSmall opened a third. It has 20 units as well, which
    // leaves 19 right behind pSmall.
    EXPECT_EQ(take(19), pSmall + 64);

    pool.OrderedFree(pLarge, 20);
    // Only the block of pLarge is wholly free, so one release succeeds and the next finds nothing.
    EXPECT_TRUE(pool.ReleaseMemory());
    EXPECT_FALSE(pool.ReleaseMemory());
    // Unlike a release, a purge also takes back blocks with units in use; pFirst and pSmall must
    // not be touched after it.
    EXPECT_TRUE(pool.PurgeMemory());
    EXPECT_FALSE(pool.PurgeMemory());
}

TEST_F(MemoryManager, ServesAlignedUnitsUpToTheChunkSizeAndCatchesASecondRelease)
{
    const int iPool = memory.CreateMemoryPool(20, 4, 4, FALSE);
    void* pFirst = memory.NewMemory(20, iPool);
    void* pSecond = memory.NewMemory(1, iPool);
    ASSERT_TRUE(pFirst && pSecond);
    // The combined addresses have their low four bits clear only if both do, so one remainder
    // checks the two units.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(pFirst) | reinterpret_cast<uintptr_t>(pSecond)) % 16, 0u);

    // 21 is one byte over the chunk size. 0xFFFFFFFE would wrap if a few bytes were added: plus 4
    // it becomes 2, which would seem to fit.
    for (const DWORD dwSize : {21u, 0xFFFFFFFEu}) {
        // Clears the error first, so that the code read below must come from this request.
        CoreBase_SetLastError(kErrNone);
        EXPECT_EQ(memory.NewMemory(dwSize, iPool), nullptr);
        EXPECT_EQ(LastError(), kErrResource);
    }
    EXPECT_TRUE(memory.DelMemory(pFirst));
    EXPECT_FALSE(memory.DelMemory(pFirst));
    EXPECT_FALSE(memory.DelMemory(nullptr));

    // Asking a released index for memory does not spoil it for the next pool.
    EXPECT_TRUE(memory.ReleaseMemoryPool(iPool));
    EXPECT_EQ(memory.NewMemory(1, iPool), nullptr);
    // The freed index is handed out again, now with the new pool's chunk size.
    EXPECT_EQ(memory.CreateMemoryPool(100, 1, 1, FALSE), iPool);
    EXPECT_NE(memory.NewMemory(100, iPool), nullptr);
}

TEST_F(MemoryManager, RefusesPoolsAndBlocksThatItCannotServe)
{
    EXPECT_EQ(memory.CreateMemoryPool(16, 0, 1, FALSE), -1);
    EXPECT_EQ(memory.CreateMemoryPool(16, 1, 0, FALSE), -1);
    EXPECT_EQ(memory.CreateMemoryPool(0xFFFFFFFC, 1, 1, FALSE), -1);
    EXPECT_EQ(memory.NewMemory(1, 2048), nullptr);
    EXPECT_FALSE(memory.ReleaseMemoryPool(-1));
    // The last index is 2047, so 2048 was out of range above, and once 2047 is taken no further
    // pool can be made.
    while (memory.CreateMemoryPool(16, 1, 1, FALSE) < 2047) {
    }
    EXPECT_EQ(memory.CreateMemoryPool(16, 1, 1, FALSE), -1);

    const struct {
        // The first two rows fail by their type, since a size of 1 is small enough; the other two
        // fail by a size close to the top of a DWORD.
        DWORD dwSize, dwType;
    } blocks[] = {{1, 2}, {1, 16}, {0xFFFFFFF8, kBlockTypeSmall}, {0xFFFFFFFF, kBlockTypeLarge}};
    for (const auto& block : blocks) {
        CoreBase_SetLastError(kErrNone);
        EXPECT_EQ(CoreBase_NewBlockMemory(block.dwSize, block.dwType), nullptr);
        EXPECT_EQ(LastError(), kErrResource);
    }
}

TEST_F(MemoryManager, KeepsTheBlocksOfRacingThreadsApart)
{
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) {
        threads.emplace_back([this, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 200; ++i) {
                // Sizes are one, two or three times 32760, or one byte less. The thread number is
                // both the seed and the fill byte, so sizes repeat from run to run and foreign
                // data shows.
                const std::string fill(32760 * (1 + random() % 3) - random() % 2, static_cast<char>(t));
                void* pBlock = CoreBase_NewBlockMemory(static_cast<DWORD>(fill.size()), kBlockTypeSmall);
                ASSERT_NE(pBlock, nullptr);
                std::memcpy(pBlock, fill.data(), fill.size());
                // Releasing idle memory while other threads allocate must leave this block alone,
                // as the comparison after it checks.
                memory.ReleaseIdleBoostMem(kBlockTypeSmall);
                EXPECT_EQ(std::memcmp(pBlock, fill.data(), fill.size()), 0);
                CoreBase_DelBlockMemory(pBlock);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // With the threads joined no block is in use: the first release finds idle memory, the second
    // none, and the large type was not used here.
    EXPECT_TRUE(memory.ReleaseIdleBoostMem(kBlockTypeSmall));
    EXPECT_FALSE(memory.ReleaseIdleBoostMem(kBlockTypeSmall));
    EXPECT_FALSE(memory.ReleaseIdleBoostMem(kBlockTypeLarge));
}

TEST_F(MemoryManager, ReturnsAnObjectToWhereItCameFrom)
{
    struct Object : CObjectBase {
        explicit Object(bool bThrow = false)
        {
            if (bThrow) {
                throw std::bad_alloc();
            }
        }
        char payload[100] = {};
    };
    // One unit only, so a unit that isn't returned makes the next allocation fail.
    const int iPool = memory.CreateMemoryPool(sizeof(Object), 1, 1, FALSE);

    // When the constructor throws, the unit must go back to the pool, or the next line would get
    // null.
    EXPECT_THROW(new (iPool) Object(true), std::bad_alloc);
    std::unique_ptr<CObjectBase> pPooled(new (iPool) Object);
    EXPECT_NE(pPooled, nullptr);
    EXPECT_NE(std::unique_ptr<CObjectBase>(new (kHeapPoolIndex) Object), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(std::make_unique<Object>().get()) % 16, 0u);
    // The pool is empty now; new gives null and the constructor doesn't run.
    EXPECT_EQ(new (iPool) Object, nullptr);

    pPooled.reset();
    EXPECT_NE(std::unique_ptr<CObjectBase>(new (iPool) Object), nullptr);
}
