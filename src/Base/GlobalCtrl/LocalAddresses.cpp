#include "src/Base/GlobalCtrl/LocalAddresses.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "runtime/Clock.h"
#include "runtime/Network.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {
namespace {

constexpr uint64_t kRefreshInterval = 4000;
constexpr DWORD kLoopbackIPv4 = 0x7F000001;
constexpr BYTE kLoopbackIPv6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Fills a table from one of every adapter's address lists and returns how many entries that made. fill() completes an
// entry, or returns false to skip the address.
template <typename Table, typename Fill>
size_t FillTable(Table& table, const ZRT_ADAPTER_T* pAdapters, ZRT_ADAPTER_ADDR_T* ZRT_ADAPTER_T::*pList, Fill fill)
{
    size_t count = 0;
    for (const ZRT_ADAPTER_T* pAdapter = pAdapters; pAdapter; pAdapter = pAdapter->pNext) {
        for (const ZRT_ADAPTER_ADDR_T* pNode = pAdapter->*pList; pNode && count < table.size(); pNode = pNode->pNext) {
            auto& entry = table[count];
            if (fill(entry, *pNode, static_cast<int>(count))) {
                std::memcpy(entry.byMac, pAdapter->byHardwareAddr, sizeof entry.byMac);
                entry.bValid = true;
                ++count;
            }
        }
    }
    return count;
}

template <typename Table, typename Matches>
bool Choose(const Table& table, size_t& chosen, Matches matches)
{
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const auto& entry) { return entry.bValid && matches(entry); });
    if (found == table.end()) {
        return false;
    }
    chosen = found - table.begin();
    return true;
}

}  // namespace

int CLocalAddresses::RefreshLocalIP()
{
    const std::lock_guard lock(m_mutex);
    const uint64_t now = ZRT_GetTimeTick64();
    if (m_lastRefreshTick && now - *m_lastRefreshTick < kRefreshInterval) {
        return 0;
    }
    m_lastRefreshTick = now;
    return GetLocalIP();
}

int CLocalAddresses::GetLocalIP()
{
    ZRT_ADAPTER_T* pAdapters = nullptr;
    if (ZRT_GetAdapterList(&pAdapters) != 0) {
        return FailHandle(kErrLocalAddresses, "GetLocalIP failed in op[GetAdapterInfo]");
    }

    m_tables = {};
    const size_t ipv4Count = FillTable(m_tables.ipv4, pAdapters, &ZRT_ADAPTER_T::pIPv4List, FillIPv4);
    if (ipv4Count == 0) {
        LogError("GetLocalIP failed to retrieve valid ip address");
    }
    const size_t ipv6Count = FillTable(m_tables.ipv6, pAdapters, &ZRT_ADAPTER_T::pIPv6List, FillIPv6);
    ZRT_FreeAdapterList(pAdapters);

    // The chosen address may have gone.
    m_chosenIPv4 = m_chosenIPv4 < ipv4Count ? m_chosenIPv4 : 0;
    m_chosenIPv6 = m_chosenIPv6 < ipv6Count ? m_chosenIPv6 : 0;
    return ipv4Count + ipv6Count > 0 ? 0 : FailHandle(kErrLocalAddresses);
}

bool CLocalAddresses::FillIPv4(IPV4_ENTRY& entry, const ZRT_ADAPTER_ADDR_T& node, int iNumber)
{
    const std::string_view text = FieldText(node.szAddress);
    if (text == "127.0.0.1" || text == "0.0.0.0" || !Utils_CheckIPString(node.szAddress)) {
        return false;
    }
    CopyText(entry.szAddress, text);
    entry.dwAddress = ZRT_Ntohl(Utils_IpStrToU32(entry.szAddress));
    LogInfo("GetLocalIP IPv4 No.%d [%#08x:%s]", iNumber, entry.dwAddress, entry.szAddress);
    return true;
}

bool CLocalAddresses::FillIPv6(IPV6_ENTRY& entry, const ZRT_ADAPTER_ADDR_T& node, int iNumber)
{
    if (std::memcmp(node.szAddress, kLoopbackIPv6, sizeof kLoopbackIPv6) == 0) {
        return false;
    }
    std::memcpy(entry.byAddress, node.szAddress, sizeof entry.byAddress);
    const BYTE* b = entry.byAddress;
    LogInfo("GetLocalIP IPv6 No.%d [%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x]", iNumber,
            b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return true;
}

int CLocalAddresses::GetLocalIPv4(DWORD* pAddress)
{
    const std::lock_guard lock(m_mutex);
    *pAddress = m_tables.ipv4[m_chosenIPv4].dwAddress;
    return 0;
}

int CLocalAddresses::GetLocalIPv4Str(char* pText)
{
    const std::lock_guard lock(m_mutex);
    std::memcpy(pText, m_tables.ipv4[m_chosenIPv4].szAddress, sizeof(IPV4_ENTRY::szAddress));
    return 0;
}

int CLocalAddresses::GetLocalIPv6(BYTE* pAddress)
{
    const std::lock_guard lock(m_mutex);
    std::memcpy(pAddress, m_tables.ipv6[m_chosenIPv6].byAddress, sizeof(IPV6_ENTRY::byAddress));
    return 0;
}

bool CLocalAddresses::SelectLocalIP(const BYTE* pIPv6, DWORD dwIPv4, bool bIPv6)
{
    if (bIPv6) {
        return pIPv6 && Choose(m_tables.ipv6, m_chosenIPv6, [pIPv6](const IPV6_ENTRY& entry) {
                   return std::memcmp(entry.byAddress, pIPv6, sizeof entry.byAddress) == 0;
               });
    }
    if (dwIPv4 == kLoopbackIPv4) {
        m_chosenIPv4 = 0;
        return true;
    }
    return Choose(m_tables.ipv4, m_chosenIPv4, [dwIPv4](const IPV4_ENTRY& entry) { return entry.dwAddress == dwIPv4; });
}

void CLocalAddresses::GetLocalMac(BYTE* pMac, const BYTE* pIPv6, DWORD dwIPv4, bool bIPv6, bool bSelect)
{
    const std::lock_guard lock(m_mutex);
    if (bSelect && !SelectLocalIP(pIPv6, dwIPv4, bIPv6)) {
        RefreshLocalIP();
        SelectLocalIP(pIPv6, dwIPv4, bIPv6);
    }
    std::memcpy(pMac, bIPv6 ? m_tables.ipv6[m_chosenIPv6].byMac : m_tables.ipv4[m_chosenIPv4].byMac,
                sizeof(IPV4_ENTRY::byMac));
}

void CLocalAddresses::Reset()
{
    const std::lock_guard lock(m_mutex);
    m_tables = {};
    m_chosenIPv4 = 0;
    m_chosenIPv6 = 0;
    m_lastRefreshTick.reset();
}

}  // namespace Ostrel
