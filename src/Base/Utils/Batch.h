#pragma once

#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "runtime/Sync.h"

namespace Ostrel {

// Items on their way to a pool, where one task takes all that came while it waited for a worker: items that come
// together cost one post and one wake-up. The task handles them in the order in which they were added. Thread-safe.
template <typename Item>
class CBatch {
public:
    enum class Added { kJoined, kFirst, kFailed };

    // kFirst when the item opens a batch, whose task the caller is then to post; kJoined when a posted task will take
    // it; kFailed, with nothing changed, when there is no memory for it.
    Added Add(const Item& item)
    {
        const std::lock_guard lock(m_mutex);
        try {
            m_items.push_back(item);
        } catch (const std::bad_alloc&) {
            return Added::kFailed;
        }
        return std::exchange(m_bPosted, true) ? Added::kJoined : Added::kFirst;
    }

    // By the task as it begins, by a caller whose post failed, and after the pool is gone: all that was added since
    // the last take, so that the next item opens a batch again. `items` is emptied first.
    void Take(std::vector<Item>& items)
    {
        items.clear();
        const std::lock_guard lock(m_mutex);
        items.swap(m_items);
        m_bPosted = false;
    }

private:
    Runtime::CStaticMutex m_mutex;  // guards all below
    std::vector<Item> m_items;
    bool m_bPosted = false;  // a task that is to take m_items has been posted and has not taken them yet
};

}  // namespace Ostrel
