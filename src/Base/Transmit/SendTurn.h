#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace Ostrel {

// Lets one thread at a time send on a connection, as a lock does (std::lock_guard takes it). A thread that must not
// wait behind a long send, such as a receiver with a short answer of the connection's own, may instead ask the holder
// to send it: before it lets go, a holder that was asked calls the flush, and calls it again as long as it was asked
// while the flush ran. Asks fold together: all those that come before a flush begins are served by that one call, so a
// flush sends all that waits.
class CSendTurn {
public:
    // The flush runs on the holder's thread, with the turn held.
    explicit CSendTurn(std::function<void()> fnFlush);
    CSendTurn(const CSendTurn&) = delete;
    CSendTurn& operator=(const CSendTurn&) = delete;

    // Waits for the turn.
    void lock();

    // Gives the turn up, after the flushes that it was asked for.
    void unlock();

    // True with the turn; false when another thread has it, which will flush before it lets go.
    bool TryLockOrAsk();

    // True with the turn; false, asking nothing, when another thread has it.
    bool try_lock();

private:
    const std::function<void()> m_fnFlush;
    std::mutex m_mutex;
    std::condition_variable m_free;
    bool m_bTaken = false;  // m_mutex
    bool m_bAsked = false;  // m_mutex
};

}  // namespace Ostrel
