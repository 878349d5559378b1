#include "src/Base/Utils/SpreadCounter.h"

namespace Ostrel {

// Threads take the slots in turn, so that the first 64 have one each.
std::atomic<uint32_t>& CSpreadCounter::ThisThreadsSlot()
{
    static std::atomic<size_t> s_next{0};
    thread_local const size_t t_slot = s_next++ % kSlots;
    return m_slots[t_slot].dwCount;
}

CSpreadCounter::CEntry::CEntry(CSpreadCounter& counter) : m_slot(counter.ThisThreadsSlot())
{
    ++m_slot;
}

CSpreadCounter::CEntry::~CEntry()
{
    --m_slot;
}

void CSpreadCounter::Add(uint32_t dwCount)
{
    ThisThreadsSlot() += dwCount;
}

uint32_t CSpreadCounter::Total() const
{
    uint32_t dwTotal = 0;
    for (const SLOT& slot : m_slots) {
        dwTotal += slot.dwCount;
    }
    return dwTotal;
}

}  // namespace Ostrel
