#include "src/Base/Transmit/KRUDP/RttEstimator.h"

#include <algorithm>

#include "src/Base/Transmit/KRUDP/Protocol.h"

namespace Ostrel {
namespace {

constexpr DWORD kMinVariance = 200;
constexpr DWORD kMaxRto = 500;

}  // namespace

void CRttEstimator::Sample(DWORD dwSentTick, DWORD dwNowTick)
{
    const int32_t iRtt = std::max(Ahead(dwNowTick, dwSentTick), 1);
    if (m_dwSmoothed8 == 0) {
        m_dwSmoothed8 = 8U * iRtt;
        m_dwDeviation4 = 2U * iRtt;
        m_dwVariance = m_dwMaxDeviation = std::max(m_dwDeviation4, kMinVariance);
        m_dwPeriodStart = dwNowTick;
    } else {
        Smooth(iRtt);
    }

    if (Ahead(dwNowTick, m_dwPeriodStart) > static_cast<int32_t>(m_dwSmoothed8 / 8)) {
        if (m_dwMaxDeviation < m_dwVariance) {
            m_dwVariance -= (m_dwVariance - m_dwMaxDeviation) / 4;
        }
        m_dwPeriodStart = dwNowTick;
        m_dwMaxDeviation = kMinVariance;
    }
    m_dwSmoothed8 = std::min(m_dwSmoothed8, m_dwMaxSmoothed8);
    m_dwRto = std::min(m_dwSmoothed8 / 8 + m_dwVariance, kMaxRto);
}

void CRttEstimator::Smooth(int32_t iRtt)
{
    const int32_t iError = iRtt - static_cast<int32_t>(m_dwSmoothed8 / 8);
    m_dwSmoothed8 += iError;

    int32_t iChange = (iError < 0 ? -iError : iError) - static_cast<int32_t>(m_dwDeviation4 / 4);
    if (iError < 0 && iChange > 0) {
        iChange /= 8;  // a path that became faster is no reason to wait much longer
    }
    m_dwDeviation4 += iChange;
    m_dwMaxDeviation = std::max(m_dwMaxDeviation, m_dwDeviation4);
    m_dwVariance = std::max(m_dwVariance, m_dwMaxDeviation);
}

}  // namespace Ostrel
