/*
 * Limits how many INIT packets pass and recalls the heads of recent ones in a ring.
 */
#include "src/Base/Transmit/KRUDP/InitFilter.h"

#include <algorithm>

namespace Ostrel {
namespace {

constexpr DWORD kInitsPerWindow = 20;
constexpr DWORD kWindowMilliseconds = 200;

}  // namespace

bool CInitFilter::PassesRateLimit(DWORD dwNowTick)
{
    if (m_dwCount < kInitsPerWindow) {
        ++m_dwCount;
        return true;
    }
    // Unsigned subtraction survives a wrap of the tick. With 20 passed and a window begun at 1000,
    // tick 1200 is refused, while 1201 passes and begins the next window.
    if (dwNowTick - m_dwWindowStart <= kWindowMilliseconds) {
        return false;
    }
    m_dwCount = 0;
    m_dwWindowStart = dwNowTick;
    return true;
}

int CInitFilter::FindOrRemember(std::string_view init)
{
    Head head{};
    init.copy(head.data(), head.size());
    const auto found = std::find(m_heads.begin(), m_heads.end(), head);
    if (found != m_heads.end()) {
        return static_cast<int>(found - m_heads.begin());
    }
    m_heads[m_writeIndex] = head;
    m_writeIndex = (m_writeIndex + 1) % m_heads.size();
    return -1;
}

}  // namespace Ostrel
