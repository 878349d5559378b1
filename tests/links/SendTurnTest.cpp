#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "src/Base/Transmit/SendTurn.h"

using Ostrel::CSendTurn;

namespace {

void AskFromAnotherThread(CSendTurn& turn)
{
    std::thread([&turn] { EXPECT_FALSE(turn.TryLockOrAsk()); }).join();
}

// Whatever is asked for is sent by the asker or by the holder of the turn, before the turn is free again.
TEST(SendTurn, LosesNoRequestToAHolderThatIsLettingGo)
{
    std::atomic<bool> waiting{false};
    CSendTurn turn([&] { waiting = false; });
    // Most asks find the turn free; those that do not are the ones that count.
    constexpr int kRefusedAsks = 20000;
    constexpr int kMostRounds = 2000000;

    std::atomic<bool> asking{true};
    std::atomic<uint64_t> releases{0};
    std::thread sender([&] {
        while (asking) {
            {
                const std::lock_guard held(turn);
            }
            ++releases;
        }
    });
    int lost = 0;
    int refused = 0;
    for (int round = 0; refused < kRefusedAsks && round < kMostRounds; ++round) {
        waiting = true;
        if (turn.TryLockOrAsk()) {
            const std::lock_guard held(turn, std::adopt_lock);
            waiting = false;
            continue;
        }
        // The sender counts a hold once it has let go: the hold that refused the request has ended by the next count.
        const uint64_t seen = releases;
        while (releases == seen) {
            std::this_thread::yield();
        }
        lost += waiting.exchange(false);
        ++refused;
    }
    asking = false;
    sender.join();
    EXPECT_EQ(lost, 0) << "of " << refused;

    // Requests while the turn is held cost its holder one flush after its own sending, and one that comes during that
    // flush costs another.
    int flushes = 0;
    CSendTurn asked([&] {
        if (++flushes == 1) {
            AskFromAnotherThread(asked);
        }
    });
    {
        const std::lock_guard held(asked);
        AskFromAnotherThread(asked);
        AskFromAnotherThread(asked);
        EXPECT_EQ(flushes, 0);
    }
    EXPECT_EQ(flushes, 2);
    EXPECT_TRUE(asked.TryLockOrAsk());
    asked.unlock();
    EXPECT_EQ(flushes, 2);
}

}  // namespace
