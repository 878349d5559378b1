#include "src/Base/Utils/InFlightCount.h"

namespace Ostrel {
namespace {

// Threads take the slots in turn, so that the first 64 have one each.
size_t ThisThreadsSlot(size_t slots)
{
    static std::atomic<size_t> s_next{0};
    thread_local const size_t t_slot = s_next++;
    return t_slot % slots;
}

}  // namespace

CInFlightCount::CEntry::CEntry(CInFlightCount& count) : m_slot(count.m_slots[ThisThreadsSlot(kSlots)].iCount)
{
    ++m_slot;
}

CInFlightCount::CEntry::~CEntry()
{
    --m_slot;
}

int CInFlightCount::Total() const
{
    int iTotal = 0;
    for (const SLOT& slot : m_slots) {
        iTotal += slot.iCount;
    }
    return iTotal;
}

}  // namespace Ostrel
