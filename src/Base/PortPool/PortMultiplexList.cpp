#include "src/Base/PortPool/PortMultiplexList.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "src/Base/Utils/Logging.h"

namespace Ostrel {

PEER_KEY::PEER_KEY(const ZRT_ADDR_T& peer)
{
    constexpr size_t kIPv6Offset = 4;
    constexpr size_t kPortOffset = 24;
    if (peer.wFamily == ZRT_AF_INET6) {
        std::memcpy(&bytes[kIPv6Offset], peer.byIPv6, sizeof(peer.byIPv6));
    } else {
        std::memcpy(bytes.data(), &peer.dwIPv4, sizeof(peer.dwIPv4));
    }
    std::memcpy(&bytes[kPortOffset], &peer.wPort, sizeof(peer.wPort));
}

BOOL CPortMultiplexList::CreateLock()
{
    m_pLock.reset(new (std::nothrow) CRWLock);
    if (!m_pLock || !m_pLock->IsValid()) {
        m_pLock.reset();
        return Fail(kErrResource);
    }
    return TRUE;
}

BOOL CPortMultiplexList::DestroyLock()
{
    DeleteList();
    m_pLock.reset();
    return TRUE;
}

BOOL CPortMultiplexList::DeleteList()
{
    const CRWLockGuard lock(m_pLock.get(), FALSE);
    if (lock.IsLocked()) {
        m_nodes.clear();
        m_wPortCount = 0;
    }
    return m_pLock != nullptr;
}

BOOL CPortMultiplexList::InsertNode(WORD wPort, const PEER_KEY& key)
try {
    const CRWLockGuard lock(m_pLock.get(), FALSE);
    if (!lock.IsLocked()) {
        return FALSE;
    }
    if (PortCount() >= kMaxPorts) {
        return Fail(kErrMultiplexListFull, "CPortMultiplexList::InsertNode, Invalid wPort[%d]", PortCount());
    }
    std::list<PORT_NODE> added(1);
    PORT_NODE& node = added.front();
    if (!node.mutex.IsValid()) {
        LogError("CPortMultiplexList::InsertNode, ZRT_MutexCreate Failed");
        return FALSE;
    }
    node.wPort = wPort;
    node.keys.reserve(kMaxPeersPerPort);
    node.keys.push_back(key);
    m_nodes.splice(m_nodes.end(), added);
    ++m_wPortCount;
    return TRUE;
} catch (const std::bad_alloc&) {
    return Fail(kErrResource, "CPortMultiplexList::InsertNode, New pNewNode Failed");
}

BOOL CPortMultiplexList::GetPort(const PEER_KEY& key, WORD* pwPort)
{
    const CRWLockGuard lock(m_pLock.get(), TRUE);
    if (!lock.IsLocked()) {
        return FALSE;
    }
    // Lookups pass over a busy node rather than queue on it, but do not give up before they have seen one.
    for (bool bSeenOne = m_nodes.empty(); !bSeenOne;) {
        for (PORT_NODE& node : m_nodes) {
            const std::unique_lock nodeLock(node.mutex, std::try_to_lock);
            if (nodeLock && InsertAddr(node, pwPort, key)) {
                return TRUE;
            }
            bSeenOne = bSeenOne || nodeLock;
        }
    }
    return FALSE;
}

BOOL CPortMultiplexList::InsertAddr(PORT_NODE& node, WORD* pwPort, const PEER_KEY& key)
{
    const auto [first, last] = std::equal_range(node.keys.begin(), node.keys.end(), key);
    if (first != last || node.keys.size() >= kMaxPeersPerPort) {
        return FALSE;
    }
    node.keys.insert(first, key);
    *pwPort = node.wPort;
    return TRUE;
}

BOOL CPortMultiplexList::DelAddr(const PEER_KEY& key, WORD wPort, BOOL* pbNodeFreed)
{
    *pbNodeFreed = FALSE;
    const CRWLockGuard lock(m_pLock.get(), FALSE);
    if (!lock.IsLocked()) {
        return FALSE;
    }
    // The system may choose one port for two connections that are made at the same time, and so list it twice.
    const auto node = std::find_if(m_nodes.begin(), m_nodes.end(), [&](const PORT_NODE& candidate) {
        return candidate.wPort == wPort && std::binary_search(candidate.keys.begin(), candidate.keys.end(), key);
    });
    if (node == m_nodes.end()) {
        return FALSE;
    }
    node->keys.erase(std::lower_bound(node->keys.begin(), node->keys.end(), key));
    if (node->keys.empty()) {
        m_nodes.erase(node);
        --m_wPortCount;
        *pbNodeFreed = TRUE;
    }
    return TRUE;
}

}  // namespace Ostrel
