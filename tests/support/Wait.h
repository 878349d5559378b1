#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace Testing {

using Duration = std::chrono::milliseconds;

// How long a test waits for something that has to happen. Only a failing test waits this long.
constexpr Duration kPatience = std::chrono::seconds(30);

// Returns whether the condition came true in time.
template <typename Condition>
[[nodiscard]] bool WaitUntil(Condition condition, Duration limit = kPatience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(Duration(2));
    }
    return true;
}

// Carries what a callback saw to the test's thread.
template <typename T>
class Mailbox {
public:
    void Push(T item)
    {
        const std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        m_arrived.notify_all();
    }

    std::optional<T> Pop(Duration limit = kPatience)
    {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, limit, [this] { return !m_items.empty(); })) {
            return std::nullopt;
        }
        std::optional<T> item(std::move(m_items.front()));
        m_items.pop_front();
        return item;
    }

    size_t Size() const
    {
        const std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<T> m_items;
};

}  // namespace Testing
