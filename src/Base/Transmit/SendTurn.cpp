#include "src/Base/Transmit/SendTurn.h"

#include <utility>

namespace Ostrel {

CSendTurn::CSendTurn(std::function<void()> fnFlush) : m_fnFlush(std::move(fnFlush)) {}

void CSendTurn::lock()
{
    std::unique_lock lock(m_mutex);
    m_free.wait(lock, [this] { return !m_bTaken; });
    m_bTaken = true;
}

void CSendTurn::unlock()
{
    std::unique_lock lock(m_mutex);
    // Deciding and letting go under one lock: a request that comes later finds the turn free.
    while (std::exchange(m_bAsked, false)) {
        lock.unlock();
        m_fnFlush();
        lock.lock();
    }
    m_bTaken = false;
    m_free.notify_one();
}

bool CSendTurn::TryLockOrAsk()
{
    const std::lock_guard lock(m_mutex);
    if (m_bTaken) {
        m_bAsked = true;
        return false;
    }
    m_bTaken = true;
    return true;
}

bool CSendTurn::try_lock()
{
    const std::lock_guard lock(m_mutex);
    return !std::exchange(m_bTaken, true);
}

}  // namespace Ostrel
