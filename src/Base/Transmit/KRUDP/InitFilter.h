#pragma once

#include <array>
#include <string_view>

#include "src/Base/Transmit/KRUDP/RudpPacket.h"

namespace Ostrel {

// An endpoint's defence against floods and repeats of INIT. Not thread-safe.
class CInitFilter {
public:
    // Lets about 20 pass in 200 ms.
    bool PassesRateLimit(DWORD dwNowTick);

    // The slot in which the head of this INIT is remembered. -1 for a new one, which then displaces the oldest.
    int FindOrRemember(std::string_view init);

private:
    using Head = std::array<char, kRudpHeadLength>;

    DWORD m_dwCount = 0;
    DWORD m_dwWindowStart = 0;
    std::array<Head, 10000> m_heads{};
    size_t m_writeIndex = 0;
};

}  // namespace Ostrel
