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
    // Adds the item and, when it opens a batch, posts the batch's task with post(), which returns whether it could.
    // True when a posted task will take the item. False when there is no memory for it, or the post failed: then the
    // batch is taken back, the items that had joined it, all but this one, go to lost(), and this one is the caller's
    // to handle as failed.
    template <typename Post, typename Lost>
    bool AddAndPost(const Item& item, Post post, Lost lost)
    {
        const Added added = Add(item);
        if (added != Added::kFirst) {
            return added == Added::kJoined;
        }
        if (post()) {
            return true;
        }
        for (const Item& left : Take()) {
            if (left != item) {
                lost(left);
            }
        }
        return false;
    }

    // By the task as it begins: hands each item that was added since the last take to handle(), in order, so that the
    // next item opens a batch again.
    template <typename Handle>
    void TakeEach(Handle handle)
    {
        for (const Item& item : Take()) {
            handle(item);
        }
    }

    // After the pool is gone: forgets what its tasks would have taken.
    void Drop() { Take(); }

private:
    enum class Added { kJoined, kFirst, kFailed };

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

    std::vector<Item> Take()
    {
        std::vector<Item> items;
        const std::lock_guard lock(m_mutex);
        items.swap(m_items);
        m_bPosted = false;
        return items;
    }

    Runtime::CStaticMutex m_mutex;  // guards all below
    std::vector<Item> m_items;
    bool m_bPosted = false;  // a task that is to take m_items has been posted and has not taken them yet
};

}  // namespace Ostrel
