#pragma once

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "runtime/Platform.h"

namespace Runtime {

// What a back end remembers about sockets, found by their numbers. Made to be a static object: it has no destructor and
// holds no memory while it is empty. Sockets share a lock only when their numbers lie far apart.
template <typename State>
class CSocketTable {
    struct NODE {
        ZRT_SOCKET socket;
        NODE* pNext;
        State state;
    };

    // A bucket to a cache line: sockets whose numbers follow each other are often served on different processors.
    struct alignas(64) BUCKET {
        CStaticMutex mutex;
        NODE* pFirst = nullptr;
    };

public:
    // A socket's place in the table, locked while the object lives. A thread holds one at a time.
    class CEntry {
    public:
        CEntry(CSocketTable& table, ZRT_SOCKET socket)
            : m_bucket(table.m_buckets[static_cast<uint32_t>(socket) % kBuckets]),
              m_lock(m_bucket.mutex),
              m_socket(socket),
              m_ppNode(&m_bucket.pFirst)
        {
            while (*m_ppNode && (*m_ppNode)->socket != socket) {
                m_ppNode = &(*m_ppNode)->pNext;
            }
        }

        explicit operator bool() const { return *m_ppNode != nullptr; }
        State& operator*() const { return (*m_ppNode)->state; }
        State* operator->() const { return &(*m_ppNode)->state; }

        // Gives the socket a state unless it has one; false when memory is short.
        bool Ensure()
        {
            if (!*m_ppNode) {
                *m_ppNode = new (std::nothrow) NODE{m_socket, nullptr, State{}};
            }
            return *m_ppNode != nullptr;
        }

        // The entry must not be used afterwards.
        void Erase()
        {
            if (*m_ppNode) {
                Unlink(m_ppNode);
            }
        }

    private:
        BUCKET& m_bucket;
        std::lock_guard<CStaticMutex> m_lock;
        ZRT_SOCKET m_socket;
        NODE** m_ppNode;
    };

    CEntry Lock(ZRT_SOCKET socket) { return CEntry(*this, socket); }

    // The predicate runs under the state's lock.
    template <typename Predicate>
    void EraseIf(Predicate predicate)
    {
        for (BUCKET& bucket : m_buckets) {
            const std::lock_guard lock(bucket.mutex);
            for (NODE** ppNode = &bucket.pFirst; *ppNode;) {
                if (predicate((*ppNode)->state)) {
                    Unlink(ppNode);
                } else {
                    ppNode = &(*ppNode)->pNext;
                }
            }
        }
    }

private:
    static constexpr uint32_t kBuckets = 1021;  // a prime, since Windows's handles are multiples of four

    static void Unlink(NODE** ppNode) { delete std::exchange(*ppNode, (*ppNode)->pNext); }

    BUCKET m_buckets[kBuckets];
};

}  // namespace Runtime
