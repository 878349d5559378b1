/*
 * Collects the header block and body of each stream in a slot until another thread takes them. A
 * slot is opened by SetCanWrite, filled by Push and marked ready by the last Push, which wakes the
 * threads in Wait; Pull then moves the data out and frees the slot. The erasing methods share
 * EraseIf, which wakes the waiting threads as well.
 */
#include "http/Http2/RWContainer.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "http/Http2/Hpack.h"
#include "runtime/Base.h"
#include "src/Base/Utils/Logging.h"

using namespace Ostrel;

namespace Pellam {
namespace {

// Ready streams count towards this too, until they are pulled or erased.
constexpr size_t kMaxStreams = 128;

}  // namespace

// Expects an ID that has no slot yet, since Find returns the first slot with a given ID.
BOOL CRWContainer::SetCanWrite(DWORD dwStreamID, size_t maxBodyLen)
{
    const std::lock_guard lock(m_lock);
    if (m_slots.size() == kMaxStreams) {
        return Fail(kErrResource, "CRWContainer list not enough pace");
    }
    try {
        m_slots.push_back({dwStreamID, maxBodyLen, false, {}});
        return TRUE;
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "CRWContainer create memory failed, syserror[%d]", ZRT_GetSystemLastError());
    }
}

BOOL CRWContainer::Push(DWORD dwStreamID, std::string_view head, std::string_view body, bool bReady)
{
    const std::lock_guard lock(m_lock);
    const size_t index = Find(dwStreamID);
    if (index == m_slots.size()) {
        return Fail(kErrWrongState);
    }
    Slot& slot = m_slots[index];
    if (slot.bReady) {
        return TRUE;
    }
    // Both limits are checked before anything is appended, so a refused push leaves the slot as it
    // was. With a limit of 10 and 6 bytes stored, 4 more fit and 5 do not.
    if (slot.storage.Head().size() + head.size() > kH2MaxHeadLen ||
        slot.storage.Body().size() + body.size() > slot.maxBodyLen) {
        return Fail(kErrBufferTooSmall);
    }
    if (!slot.storage.GetHeadBuff(head) || !slot.storage.GetBodyBuff(body)) {
        return Fail(kErrResource, "CRWContainer not enough memory");
    }
    if (bReady) {
        // Set after the data is in place. All waiters share one condition variable, so waking a
        // single one could pick a thread that waits for another stream.
        slot.bReady = true;
        m_changed.notify_all();
    }
    return TRUE;
}

CRWContainer::State CRWContainer::GetState(DWORD dwStreamID) const
{
    const std::lock_guard lock(m_lock);
    return StateOf(dwStreamID);
}

CRWContainer::State CRWContainer::Wait(DWORD dwStreamID, DWORD dwTimeOut) const
{
    std::unique_lock lock(m_lock);
    // The state is tested before the first sleep, so a ready or absent stream returns at once.
    // After a timeout the result is Open.
    m_changed.wait_for(lock, std::chrono::milliseconds(dwTimeOut), [&] { return StateOf(dwStreamID) != State::Open; });
    return StateOf(dwStreamID);
}

std::optional<CH2BuffStorage> CRWContainer::Pull(DWORD dwStreamID)
{
    const std::lock_guard lock(m_lock);
    if (StateOf(dwStreamID) != State::Ready) {
        return std::nullopt;
    }
    const auto slot = m_slots.begin() + Find(dwStreamID);
    std::optional storage(std::move(slot->storage));
    m_slots.erase(slot);
    return storage;
}

std::optional<std::string> CRWContainer::PeekHead(DWORD dwStreamID) const
{
    const std::lock_guard lock(m_lock);
    return StateOf(dwStreamID) == State::Ready ? std::optional(m_slots[Find(dwStreamID)].storage.Head()) : std::nullopt;
}

std::optional<std::string> CRWContainer::PeekBody(DWORD dwStreamID) const
{
    const std::lock_guard lock(m_lock);
    return StateOf(dwStreamID) == State::Ready ? std::optional(m_slots[Find(dwStreamID)].storage.Body()) : std::nullopt;
}

template <typename Test>
void CRWContainer::EraseIf(Test test)
{
    const std::lock_guard lock(m_lock);
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), test), m_slots.end());
    m_changed.notify_all();
}

void CRWContainer::EraseByStreamID(DWORD dwStreamID)
{
    EraseIf([dwStreamID](const Slot& slot) { return slot.dwStreamID == dwStreamID; });
}

void CRWContainer::EraseUnfinished()
{
    EraseIf([](const Slot& slot) { return !slot.bReady; });
}

void CRWContainer::Reset()
{
    EraseIf([](const Slot&) { return true; });
}

bool CRWContainer::IsEmpty() const
{
    const std::lock_guard lock(m_lock);
    return m_slots.empty();
}

// The index holds only while the lock is kept and nothing is erased, since erasing moves later
// slots down.
size_t CRWContainer::Find(DWORD dwStreamID) const
{
    const auto isIt = [dwStreamID](const Slot& slot) { return slot.dwStreamID == dwStreamID; };
    return std::find_if(m_slots.begin(), m_slots.end(), isIt) - m_slots.begin();
}

// Takes no lock itself: the callers hold m_lock already, and a std::mutex cannot be locked twice
// by one thread.
CRWContainer::State CRWContainer::StateOf(DWORD dwStreamID) const
{
    const size_t index = Find(dwStreamID);
    if (index == m_slots.size()) {
        return State::Absent;
    }
    return m_slots[index].bReady ? State::Ready : State::Open;
}

}  // namespace Pellam
