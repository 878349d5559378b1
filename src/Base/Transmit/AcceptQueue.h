#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "quarn/types.h"
#include "runtime/Socket.h"

namespace Ostrel {

class CServerLinkTCP;

// An accepted connection on its way to a pool thread.
struct INTER_LINK_MSG {
    CServerLinkTCP* pServer;
    int iLinkIndex;
    ZRT_SOCKET socket;
};

// The connections of all TCP server links that wait for a thread of the factory's pool. The pool cannot take a task
// back, so its tasks carry only this queue and each serves whichever connection is first; that lets a server link that
// stops withdraw its own. Any thread may call any operation.
class CAcceptQueue {
public:
    // False when the connection was not queued and is still the caller's.
    bool Post(ZRT_HANDLE hPool, const INTER_LINK_MSG& record);

    // The first connection, or the first of the given server link.
    std::optional<INTER_LINK_MSG> Take(const CServerLinkTCP* pServer = nullptr);

private:
    std::mutex m_postMutex;  // one Post at a time; taken before m_mutex
    std::mutex m_mutex;      // guards m_waiting
    std::deque<INTER_LINK_MSG> m_waiting;
};

}  // namespace Ostrel
