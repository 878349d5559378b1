#pragma once

#include <atomic>

#include "src/Base/Transmit/KRUDP/Protocol.h"

namespace Ostrel {

// Measures how long a peer has been silent. The measure begins at the first check after its last packet, so that
// taking a packet costs no reading of the clock.
class CSilenceClock {
public:
    void Restart() { m_dwKeepLiveTick = 0; }

    // In milliseconds.
    int32_t Check(DWORD dwNowTick)
    {
        DWORD dwSince = 0;
        return m_dwKeepLiveTick.compare_exchange_strong(dwSince, dwNowTick) ? 0 : Ahead(dwNowTick, dwSince);
    }

    DWORD Since() const { return m_dwKeepLiveTick; }

private:
    std::atomic<DWORD> m_dwKeepLiveTick{0};
};

}  // namespace Ostrel
