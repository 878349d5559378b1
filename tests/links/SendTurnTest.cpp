#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "src/Base/Transmit/SendTurn.h"

using Ostrel::CSendTurn;

namespace {

void AskFromAnotherThread(CSendTurn& turn)
{
    std::thread([&turn] { EXPECT_FALSE(turn.TryLockOrAsk()); }).join();
}

// Whatever is asked for is sent by the asker or by the holder of the turn: nothing is left waiting once both are done.
TEST(SendTurn, LosesNoRequestToAHolderThatIsLettingGo)
{
    std::atomic<int> waiting{0};
    std::atomic<int> flushes{0};
    CSendTurn turn([&] {
        waiting = 0;
        ++flushes;
    });
    constexpr int kRounds = 20000;

    std::thread sender([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::lock_guard held(turn);
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        ++waiting;
        if (turn.TryLockOrAsk()) {
            const std::lock_guard held(turn, std::adopt_lock);
            waiting = 0;
        }
    }
    sender.join();
    EXPECT_EQ(waiting, 0);

    // A request while the turn is held costs its holder a flush after its own sending, and so does one that comes
    // during that flush.
    flushes = 0;
    CSendTurn asked([&] {
        if (++flushes == 1) {
            AskFromAnotherThread(asked);
        }
    });
    {
        const std::lock_guard held(asked);
        AskFromAnotherThread(asked);
        EXPECT_EQ(flushes, 0);
    }
    EXPECT_EQ(flushes, 2);
    EXPECT_TRUE(asked.TryLockOrAsk());
    asked.unlock();
    EXPECT_EQ(flushes, 2);
}

}  // namespace
