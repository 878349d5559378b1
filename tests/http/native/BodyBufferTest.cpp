// Linux only: it relies on how glibc's heap lays out the blocks that it gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "http/Server/BodyBuffer.h"
#include "runtime/Sanitizers.h"

namespace Pellam {
namespace {

// A host that copies a picture of a whole number of pages into a block that it allocates right after the body's must
// not find that block starting just past the body's first byte within a page, where some processors copy many times
// slower. Both sizes stay below where glibc maps blocks of their own, so the two lie side by side.
TEST(BodyBuffer, LeavesTheNextHeapBlockFarFromTheBytesWithinAPage)
{
#ifdef ZRT_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator lays blocks out its own way";
#endif
    constexpr size_t kPage = 4096;
    constexpr size_t kPicture = 16 * kPage;
    CBodyBuffer body;
    const CBodyBuffer::Room room = body.MakeRoom(kPicture, kPicture);
    ASSERT_EQ(room.size, kPicture);
    const std::unique_ptr<void, decltype(&std::free)> next(std::malloc(kPicture), &std::free);
    ASSERT_TRUE(next);
    const uintptr_t distance =
        (reinterpret_cast<uintptr_t>(next.get()) - reinterpret_cast<uintptr_t>(room.pData)) % kPage;
    EXPECT_FALSE(distance > 0 && distance < 64) << distance;
}

}  // namespace
}  // namespace Pellam
