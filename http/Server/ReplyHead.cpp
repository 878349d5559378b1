#include "http/Server/ReplyHead.h"

#include <algorithm>
#include <cstring>

#include "http/HttpStatus.h"
#include "http/HttpText.h"

namespace Pellam {
namespace {

constexpr std::string_view kStatusLineStart = "HTTP/1.1 ";
constexpr std::string_view kSeparator = ": ";
constexpr size_t kStatusRoom = kStatusLineStart.size() + kMaxHttpStatusTextLen + UTILS_CRLF.size();

// A connection keeps up to this much room for the next reply's head; the heads of storage replies take a few hundred
// bytes, and 6000 idle connections should not each hold one for fifteen long lines.
constexpr size_t kKeptRoom = 16 * 1024;

// Returns the end of the copy.
char* Copy(char* pAt, std::string_view piece)
{
    return std::copy(piece.begin(), piece.end(), pAt);
}

}  // namespace

size_t CReplyHead::Find(std::string_view name) const
{
    const size_t slot = FindOrFree(name);
    return slot < kSlots && m_lengths[slot] != 0 ? slot : kSlots;
}

size_t CReplyHead::FindOrFree(std::string_view name) const
{
    size_t free = m_slotsInUse;
    size_t offset = kStatusRoom;
    for (size_t slot = 0; slot < m_slotsInUse; ++slot) {
        const size_t length = m_lengths[slot];
        if (length == 0) {
            free = std::min(free, slot);
        } else if (IsHeaderLine({m_buffer.data() + offset, length - UTILS_CRLF.size()}, name)) {
            return slot;
        }
        offset += length;
    }
    return free;
}

size_t CReplyHead::FindFree() const
{
    const auto used = m_lengths.begin() + m_slotsInUse;
    return std::find(m_lengths.begin(), used, 0u) - m_lengths.begin();
}

std::string_view CReplyHead::Line(size_t slot) const
{
    const size_t length = m_lengths[slot];
    return length == 0 ? std::string_view()
                       : std::string_view(m_buffer.data() + Offset(slot), length - UTILS_CRLF.size());
}

bool CReplyHead::Set(std::string_view name, std::string_view value)
{
    return Put(FindOrFree(name), name, value);
}

bool CReplyHead::Add(std::string_view name, std::string_view value)
{
    return Put(FindFree(), name, value);
}

void CReplyHead::Remove(std::string_view name)
{
    for (size_t slot = Find(name); slot != kSlots; slot = Find(name)) {
        Free(slot);
    }
}

bool CReplyHead::Put(size_t slot, std::string_view name, std::string_view value)
{
    if (slot == kSlots) {
        return false;
    }
    const size_t length = name.size() + kSeparator.size() + value.size() + UTILS_CRLF.size();
    const size_t oldLength = m_lengths[slot];
    Reserve(m_linesEnd - oldLength + length);
    const size_t offset = Offset(slot);
    char* pLine = m_buffer.data() + offset;
    if (const size_t after = m_linesEnd - offset - oldLength; after != 0 && length != oldLength) {
        std::memmove(pLine + length, pLine + oldLength, after);
    }
    Copy(Copy(Copy(Copy(pLine, name), kSeparator), value), UTILS_CRLF);
    m_linesEnd = m_linesEnd - oldLength + length;
    m_lengths[slot] = static_cast<uint32_t>(length);
    m_slotsInUse = std::max(m_slotsInUse, slot + 1);
    return true;
}

void CReplyHead::Free(size_t slot)
{
    const size_t length = m_lengths[slot];
    const size_t offset = Offset(slot);
    char* pLine = m_buffer.data() + offset;
    std::memmove(pLine, pLine + length, m_linesEnd - offset - length);
    m_linesEnd -= length;
    m_lengths[slot] = 0;
}

void CReplyHead::Clear()
{
    m_linesEnd = kStatusRoom;
    m_lengths.fill(0);
    m_slotsInUse = 0;
    if (m_buffer.size() > kKeptRoom) {
        m_buffer.clear();
        m_buffer.shrink_to_fit();
    }
}

std::string_view CReplyHead::Pack(std::string_view statusText, std::string_view addedLine)
{
    Reserve(m_linesEnd + addedLine.size() + UTILS_CRLF.size());
    const size_t start = kStatusRoom - (kStatusLineStart.size() + statusText.size() + UTILS_CRLF.size());
    Copy(Copy(Copy(m_buffer.data() + start, kStatusLineStart), statusText), UTILS_CRLF);
    Copy(Copy(m_buffer.data() + m_linesEnd, addedLine), UTILS_CRLF);
    return {m_buffer.data() + start, PackedLength(statusText, addedLine)};
}

size_t CReplyHead::PackedLength(std::string_view statusText, std::string_view addedLine) const
{
    return kStatusLineStart.size() + statusText.size() + UTILS_CRLF.size() + (m_linesEnd - kStatusRoom) +
           addedLine.size() + UTILS_CRLF.size();
}

size_t CReplyHead::Offset(size_t slot) const
{
    if (slot >= m_slotsInUse) {
        return m_linesEnd;
    }
    size_t offset = kStatusRoom;
    for (size_t before = 0; before < slot; ++before) {
        offset += m_lengths[before];
    }
    return offset;
}

void CReplyHead::Reserve(size_t length)
{
    if (m_buffer.size() < length) {
        m_buffer.resize(std::max(length, 2 * m_buffer.size()));
    }
}

}  // namespace Pellam
