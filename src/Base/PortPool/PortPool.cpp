#include "src/Base/PortPool/PortPool.h"

#include <algorithm>

#include "runtime/OwnedSocket.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

ZRT_ADDR_T ConfiguredLocalAddr(int iAf, WORD wPort)
{
    ZRT_ADDR_T address = {};
    if (iAf == ZRT_AF_INET6) {
        BYTE byIPv6[16] = {};
        GetCoreGlobalCtrl()->GetLocalIPv6(byIPv6);
        ZRT_MakeAddrByIPv6(byIPv6, wPort, &address);
    } else {
        char szIPv4[17] = {};
        GetCoreGlobalCtrl()->GetLocalIPv4Str(szIPv4);
        Utils_MakeAddr(ZRT_AF_INET, szIPv4, wPort, &address);
    }
    return address;
}

void CPortPool::SetRange(PORT_RANGE_CFG range)
{
    const std::lock_guard lock(m_poolMutex);
    if (range.wStart == m_range.wStart && range.wEnd == m_range.wEnd) {
        return;
    }
    m_range = range;
    while (Size() > 0) {
        Pop();
    }
    DWORD dwPort = std::max<DWORD>(range.wStart, 1);
    while (dwPort <= range.wEnd && Push(dwPort)) {
        ++dwPort;
    }
}

WORD CPortPool::GetPort(WORD iAf)
{
    const std::lock_guard lock(m_poolMutex);
    DWORD dwCandidates = Size();
    if (dwCandidates == 0) {
        return 0;
    }
    const COwnedSocket probe(ZRT_CreateSocket(iAf, m_iSocketType, m_iProtocol));
    for (; probe && dwCandidates > 0; --dwCandidates) {
        const auto wPort = static_cast<WORD>(Front());
        Pop();
        const ZRT_ADDR_T address = ConfiguredLocalAddr(iAf, wPort);
        if (ZRT_Bind(probe.Get(), &address) == 0) {
            LogDebug(m_iProtocol == ZRT_IPPROTO_TCP ? "Get tcp port %d" : "Get udp port %d", wPort);
            return wPort;
        }
        Push(wPort);
    }
    return 0;
}

void CPortPool::ReleasePort(WORD wPort)
{
    const std::lock_guard lock(m_poolMutex);
    // A port that was lent out before the range changed may be in the queue again.
    if (wPort != 0 && wPort >= m_range.wStart && wPort <= m_range.wEnd && !Holds(wPort)) {
        Push(wPort);
    }
}

}  // namespace Ostrel
