#include "http/Server/BodyBuffer.h"

#include <algorithm>

namespace Pellam {
namespace {

// One full receive then makes room for a usual picture.
constexpr size_t kGrowthFactor = 8;

}  // namespace

BOOL CBodyBuffer::Append(std::string_view bytes, size_t expectedSize)
{
    if (bytes.empty()) {
        return TRUE;
    }
    const size_t needed = m_size + bytes.size();
    if (needed > m_capacity) {
        const size_t capacity = std::max(needed, std::min(needed * kGrowthFactor, expectedSize));
        char* pOld = m_pBytes.release();
        char* pGrown = static_cast<char*>(std::realloc(pOld, capacity + 1));
        m_pBytes.reset(pGrown ? pGrown : pOld);
        if (!pGrown) {
            return FALSE;
        }
        m_capacity = capacity;
    }
    m_size += bytes.copy(m_pBytes.get() + m_size, bytes.size());
    m_pBytes.get()[m_size] = '\0';
    return TRUE;
}

}  // namespace Pellam
