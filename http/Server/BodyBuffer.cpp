#include "http/Server/BodyBuffer.h"

#include <algorithm>

namespace Pellam {
namespace {

// One full receive then makes room for a usual picture.
constexpr size_t kGrowthFactor = 8;

// Some processors copy with "rep movsb" many times slower when the destination lies less than 64 bytes past the
// source's offset in a page. A host that copies the body into a block of the same size, allocated right after this one,
// would meet that whenever the body is a whole number of pages long, as pictures of a round size are. A large buffer is
// therefore allocated so that the heap block after it starts half a page from where it starts, as glibc's heap lays
// out its blocks: a word of size before their bytes, in steps of two words. Other heaps, such as the one of Windows,
// have layouts of their own; there the padding costs no more than a page of each large buffer, and places the next
// block nowhere in particular.
constexpr size_t kPage = 4096;
constexpr size_t kPaddedFrom = 16 * 1024;
constexpr size_t kBlockStep = 2 * sizeof(size_t);

size_t AllocationSize(size_t bytes)
{
    if (bytes < kPaddedFrom) {
        return bytes;
    }
    const size_t block = (bytes + sizeof(size_t) + kBlockStep - 1) / kBlockStep * kBlockStep;
    return bytes + (kPage / 2 - block % kPage + kPage) % kPage;
}

}  // namespace

BOOL CBodyBuffer::Append(std::string_view bytes, size_t expectedSize)
{
    if (bytes.empty()) {
        return TRUE;
    }
    const size_t needed = m_size + bytes.size();
    if (IsInRoom(bytes)) {
        m_size = needed;
    } else {
        if (needed > m_capacity && !Grow(std::max(needed, std::min(needed * kGrowthFactor, expectedSize)))) {
            return FALSE;
        }
        m_size += bytes.copy(m_pBytes.get() + m_size, bytes.size());
    }
    m_pBytes.get()[m_size] = '\0';
    return TRUE;
}

CBodyBuffer::Room CBodyBuffer::MakeRoom(size_t least, size_t expectedSize)
{
    const size_t needed = m_size + std::min(least, expectedSize - std::min(expectedSize, m_size));
    const size_t capacity = std::min(std::max(needed, m_size * kGrowthFactor), std::max(needed, expectedSize));
    if (needed > m_capacity && !Grow(capacity)) {
        return {};
    }
    return {reinterpret_cast<BYTE*>(m_pBytes.get()) + m_size, m_capacity - m_size};
}

bool CBodyBuffer::Grow(size_t capacity)
{
    char* pOld = m_pBytes.release();
    char* pGrown = static_cast<char*>(std::realloc(pOld, AllocationSize(capacity + 1)));
    m_pBytes.reset(pGrown ? pGrown : pOld);
    if (!pGrown) {
        return false;
    }
    m_capacity = capacity;
    return true;
}

bool CBodyBuffer::IsInRoom(std::string_view bytes) const
{
    return m_pBytes && bytes.data() == m_pBytes.get() + m_size && bytes.size() <= m_capacity - m_size;
}

}  // namespace Pellam
