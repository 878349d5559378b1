#include "http/Http2/DynamicStable.h"

#include <iterator>
#include <new>

#include "src/Base/Utils/Logging.h"

using namespace Ostrel;

namespace Pellam {
namespace {

size_t EntrySize(const H2_FIELD& field)
{
    constexpr size_t kOverhead = 32;
    return field.name.size() + field.value.size() + kOverhead;
}

}  // namespace

DWORD CDynamicStable::Insert(const H2_FIELD& field)
{
    const std::lock_guard lock(m_lock);
    if (EntrySize(field) > m_limit) {
        ShrinkTo(0);
        return Fail(kErrBadData, "CDynamicStable get too long header, name len[%d], value len[%d], max size[%d]",
                    static_cast<int>(field.name.size()), static_cast<int>(field.value.size()),
                    static_cast<int>(m_limit));
    }
    try {
        m_entries.push_front(field);
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource, "CDynamicStable create memory failed, no enough memory");
    }
    m_size += EntrySize(field);
    ShrinkTo(m_limit);
    return kFirstIndex;
}

std::optional<H2_FIELD> CDynamicStable::GetField(size_t index) const
{
    const std::lock_guard lock(m_lock);
    if (index < kFirstIndex || index - kFirstIndex >= m_entries.size()) {
        return std::nullopt;
    }
    return *std::next(m_entries.begin(), index - kFirstIndex);
}

BOOL CDynamicStable::SetSizeLimit(size_t limit)
{
    if (limit > kMaxSize) {
        return FALSE;
    }
    const std::lock_guard lock(m_lock);
    m_limit = limit;
    ShrinkTo(limit);
    return TRUE;
}

size_t CDynamicStable::GetSize() const
{
    const std::lock_guard lock(m_lock);
    return m_size;
}

void CDynamicStable::Clear()
{
    const std::lock_guard lock(m_lock);
    ShrinkTo(0);
}

void CDynamicStable::ShrinkTo(size_t size)
{
    while (m_size > size) {
        DeleteLast();
    }
}

void CDynamicStable::DeleteLast()
{
    m_size -= EntrySize(m_entries.back());
    m_entries.pop_back();
}

}  // namespace Pellam
