#include "src/Base/Transmit/KRUDP/SortBuffer.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "src/Base/Transmit/KRUDP/Protocol.h"

namespace Ostrel {

bool CSortBuffer::Allocate(DWORD dwRemoteWindow)
{
    const uint64_t wanted = uint64_t{dwRemoteWindow} + (dwRemoteWindow < 300 ? 50 : 100);
    m_dwNodeCount = static_cast<DWORD>(std::min<uint64_t>(wanted, kMaxNodes));
    m_held.clear();
    m_free.clear();
    try {
        m_nodes.reset(new NODE[m_dwNodeCount]);
        m_held.reserve(m_dwNodeCount);
        m_free.reserve(m_dwNodeCount);
    } catch (const std::bad_alloc&) {
        m_nodes.reset();
        return false;
    }
    for (DWORD i = 0; i < m_dwNodeCount; ++i) {
        m_free.push_back(&m_nodes[i]);
    }
    return true;
}

void CSortBuffer::Insert(const LINK_DATA& data)
{
    const auto isEarlier = [&](const NODE* pNode) { return Ahead(pNode->dwSequence, data.dwSequence) < 0; };
    const size_t place = std::find_if_not(m_held.begin(), m_held.end(), isEarlier) - m_held.begin();
    const bool bHighest = place == m_held.size();
    if (data.payload.size() >= sizeof(NODE::payload) || (!bHighest && m_held[place]->dwSequence == data.dwSequence)) {
        return;
    }
    if (m_free.empty()) {
        if (bHighest) {
            return;
        }
        m_free.push_back(m_held.back());
        m_held.pop_back();
    }
    NODE* pNode = m_free.back();
    m_free.pop_back();
    pNode->dwSequence = data.dwSequence;
    pNode->length = data.payload.copy(pNode->payload, sizeof(pNode->payload));
    m_held.insert(m_held.begin() + place, pNode);
}

std::optional<LINK_DATA> CSortBuffer::Take(DWORD dwSequence)
{
    if (m_held.empty() || m_held.front()->dwSequence != dwSequence) {
        return std::nullopt;
    }
    NODE* pNode = m_held.front();
    m_held.erase(m_held.begin());
    m_free.push_back(pNode);
    return LINK_DATA{dwSequence, {pNode->payload, pNode->length}};
}

void CSortBuffer::ListMissing(DWORD dwNeedSeq, LINK_ACK_LIST& list) const
{
    DWORD dwCandidate = dwNeedSeq + 1;
    for (const NODE* pNode : m_held) {
        for (; dwCandidate != pNode->dwSequence; ++dwCandidate) {
            if (list.count == list.entries.size()) {
                return;
            }
            list.entries[list.count++] = dwCandidate;
        }
        ++dwCandidate;
    }
}

}  // namespace Ostrel
