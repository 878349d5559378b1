#include "src/Base/Utils/SpreadCounter.h"

namespace Ostrel {

// Threads take the slots in turn, so that the first 64 have one each.
std::atomic<int>& CSpreadCounter::ThisThreadsSlot()
{
    static std::atomic<size_t> s_next{0};
    thread_local const size_t t_slot = s_next++ % kSlots;
    return m_slots[t_slot].iCount;
}

CSpreadCounter::CEntry::CEntry(CSpreadCounter& counter) : m_slot(counter.ThisThreadsSlot())
{
    ++m_slot;
}

CSpreadCounter::CEntry::~CEntry()
{
    --m_slot;
}

void CSpreadCounter::Add(int iCount)
{
    ThisThreadsSlot() += iCount;
}

int CSpreadCounter::Total() const
{
    int iTotal = 0;
    for (const SLOT& slot : m_slots) {
        iTotal += slot.iCount;
    }
    return iTotal;
}

}  // namespace Ostrel
