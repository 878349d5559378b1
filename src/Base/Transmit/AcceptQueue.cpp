#include "src/Base/Transmit/AcceptQueue.h"

#include <algorithm>
#include <new>

#include "runtime/ThreadPool.h"
#include "src/Base/Transmit/ServerLinkTCP.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

bool CAcceptQueue::Post(ZRT_HANDLE hPool, const INTER_LINK_MSG& record)
{
    const std::lock_guard posting(m_postMutex);
    try {
        const std::lock_guard lock(m_mutex);
        m_waiting.push_back(record);
    } catch (const std::bad_alloc&) {
        LogError("[%d]CServerLinkTCP::ListenProcess, New INTER_LINK_MSG Failed, ZRT_CloseSocket[%d]",
                 record.pServer->GetIndex(), record.socket);
        return false;
    }
    if (ZRT_ThreadPoolFlex_Work(hPool, this) == 0) {
        return true;
    }

    // A task left over from a withdrawn connection may have taken this one all the same.
    const std::lock_guard lock(m_mutex);
    if (m_waiting.empty()) {
        return true;
    }
    m_waiting.pop_back();
    return false;
}

std::optional<INTER_LINK_MSG> CAcceptQueue::Take(const CServerLinkTCP* pServer)
{
    const std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_waiting.begin(), m_waiting.end(), [&](const INTER_LINK_MSG& record) {
        return !pServer || record.pServer == pServer;
    });
    if (found == m_waiting.end()) {
        return std::nullopt;
    }
    const INTER_LINK_MSG record = *found;
    m_waiting.erase(found);
    return record;
}

}  // namespace Ostrel
