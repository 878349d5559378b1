#pragma once

#include <cstdint>

#include "quarn/types.h"

namespace Ostrel {

// The retransmission time-out of both protocols: smoothed round-trip time and variance after RFC 6298, in integers.
// All times are in milliseconds. Not thread-safe.
class CRttEstimator {
public:
    CRttEstimator() = default;
    explicit CRttEstimator(DWORD dwMaxSmoothedRtt) : m_dwMaxSmoothed8(dwMaxSmoothedRtt * 8) {}

    // Takes the round trip of a packet first sent at dwSentTick and acknowledged at dwNowTick.
    void Sample(DWORD dwSentTick, DWORD dwNowTick);

    // 300 until the first sample, then between 200 and 500.
    DWORD Rto() const { return m_dwRto; }

private:
    void Smooth(int32_t iRtt);

    DWORD m_dwMaxSmoothed8 = UINT32_MAX;
    DWORD m_dwSmoothed8 = 0;     // times 8
    DWORD m_dwDeviation4 = 0;    // mean deviation, times 4
    DWORD m_dwMaxDeviation = 0;  // of the current period, which lasts one round trip
    DWORD m_dwVariance = 0;
    DWORD m_dwPeriodStart = 0;
    DWORD m_dwRto = 300;
};

}  // namespace Ostrel
