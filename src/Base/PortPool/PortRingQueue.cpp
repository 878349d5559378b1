#include "src/Base/PortPool/PortRingQueue.h"

namespace Ostrel {

DWORD CPortRingQueue::Size() const
{
    const std::lock_guard lock(m_mutex);
    return (m_dwTail + kSlots - m_dwHead) % kSlots;
}

DWORD CPortRingQueue::Front() const
{
    const std::lock_guard lock(m_mutex);
    return m_dwHead == m_dwTail ? 0 : m_ports[Next(m_dwHead)];
}

void CPortRingQueue::Pop()
{
    const std::lock_guard lock(m_mutex);
    if (m_dwHead != m_dwTail) {
        m_dwHead = Next(m_dwHead);
    }
}

BOOL CPortRingQueue::Push(DWORD dwPort)
{
    const std::lock_guard lock(m_mutex);
    if (Next(m_dwTail) == m_dwHead) {
        return FALSE;
    }
    m_dwTail = Next(m_dwTail);
    m_ports[m_dwTail] = dwPort;
    return TRUE;
}

bool CPortRingQueue::Holds(DWORD dwPort) const
{
    const std::lock_guard lock(m_mutex);
    for (DWORD dwSlot = m_dwHead; dwSlot != m_dwTail; dwSlot = Next(dwSlot)) {
        if (m_ports[Next(dwSlot)] == dwPort) {
            return true;
        }
    }
    return false;
}

}  // namespace Ostrel
