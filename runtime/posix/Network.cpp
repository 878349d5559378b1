/*
 * Builds the adapter list from the interface addresses of getifaddrs and the kernel's IPv4 route
 * table. Each address entry is matched to an adapter by interface name, creating it on first
 * sight, and then adds its link data, IPv4 or IPv6 address. Gateways come last because they attach
 * only to adapters already in the builder. A separate function translates resolver failures into
 * the system's last error.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/AdapterListBuilder.h"
#include "runtime/Platform.h"
#include "runtime/posix/System.h"

namespace Runtime {
namespace {

// IANA interface types.
constexpr uint32_t kTypeOther = 1;
constexpr uint32_t kTypeEthernet = 6;
constexpr uint32_t kTypePpp = 23;

constexpr uint32_t kErrorHostNotFound = 11001;
constexpr uint32_t kErrorTryAgain = 11002;

// Copies into a properly typed object instead of casting the pointer. A null address yields zeros,
// so a missing netmask reads as 0.0.0.0.
template <typename Address>
Address As(const sockaddr* pAddress)
{
    Address address{};
    if (pAddress) {
        std::memcpy(&address, pAddress, sizeof address);
    }
    return address;
}

std::string Dotted(in_addr address)
{
    char szText[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address, szText, sizeof szText);
}

void SetLink(ZRT_ADAPTER_T& adapter, const sockaddr_ll& link)
{
    // The address is stored for all link types; those other than Ethernet and PPP keep the type
    // set by AdapterOf.
    CAdapterListBuilder::SetHardwareAddress(adapter, link.sll_addr, link.sll_halen);
    if (link.sll_hatype == ARPHRD_ETHER) {
        adapter.dwType = kTypeEthernet;
    } else if (link.sll_hatype == ARPHRD_PPP) {
        adapter.dwType = kTypePpp;
    }
}

ZRT_ADAPTER_T& AdapterOf(CAdapterListBuilder& builder, std::string_view label)
{
    // Without a colon, find returns npos and substr keeps the whole label.
    const std::string name(label.substr(0, label.find(':')));  // "eth0:1" labels a further address of eth0
    if (ZRT_ADAPTER_T* pKnown = builder.Find(name)) {
        return *pKnown;
    }
    ZRT_ADAPTER_T& adapter = builder.AddAdapter(name, name);
    adapter.dwIndex = if_nametoindex(name.c_str());
    adapter.dwType = kTypeOther;
    return adapter;
}

void AddAddress(ZRT_ADAPTER_T& adapter, const ifaddrs& entry)
{
    // Requires a non-null ifa_addr, which CollectAdapters checks beforehand.
    switch (entry.ifa_addr->sa_family) {
    case AF_PACKET:
        SetLink(adapter, As<sockaddr_ll>(entry.ifa_addr));
        break;
    case AF_INET:
        CAdapterListBuilder::AddText(adapter.pIPv4List, Dotted(As<sockaddr_in>(entry.ifa_addr).sin_addr),
                                     Dotted(As<sockaddr_in>(entry.ifa_netmask).sin_addr));
        break;
    case AF_INET6: {
        const auto address = As<sockaddr_in6>(entry.ifa_addr);
        CAdapterListBuilder::AddIPv6(adapter, &address.sin6_addr);
        break;
    }
    default:
        break;
    }
}

void AddGateways(CAdapterListBuilder& builder)
{
    const std::unique_ptr<FILE, int (*)(FILE*)> pRoutes(std::fopen("/proc/net/route", "re"), std::fclose);
    char szLine[256];
    while (pRoutes && std::fgets(szLine, sizeof szLine, pRoutes.get())) {
        // Room for the 16 characters that %16s may store, and the terminator.
        char szName[IF_NAMESIZE + 1];
        uint32_t dwDestination = 0;
        in_addr gateway{};
        // The table prints each address as its raw 32-bit value, so the number fits s_addr
        // unswapped: on a little-endian machine 0101A8C0 is 192.168.1.1. The heading line converts
        // fewer than three fields and drops out.
        const bool bDefaultRoute = std::sscanf(szLine, "%16s %x %x", szName, &dwDestination, &gateway.s_addr) == 3 &&
                                   dwDestination == 0 && gateway.s_addr != 0;
        // Find gives null for interfaces that CollectAdapters left out, and their routes are
        // skipped.
        if (ZRT_ADAPTER_T* pAdapter = bDefaultRoute ? builder.Find(szName) : nullptr) {
            CAdapterListBuilder::AddText(pAdapter->pGatewayList, Dotted(gateway), "255.255.255.255");
        }
    }
}

}  // namespace

// The C library has the adapter list.
void LoadAdapterLibrary() {}
void UnloadAdapterLibrary() {}

void CollectAdapters(CAdapterListBuilder& builder)
{
    ifaddrs* pFirst = nullptr;
    if (getifaddrs(&pFirst) != 0) {
        ZRT_OutputDebug("ZRT_GetAdapterList, getifaddrs Failed, syserror[%d]", ZRT_GetSystemLastError());
        return;
    }
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> entries(pFirst, freeifaddrs);
    for (const ifaddrs* pEntry = pFirst; pEntry; pEntry = pEntry->ifa_next) {
        // Masking both flags and comparing with IFF_UP alone passes interfaces that are up and not
        // loopback.
        if (pEntry->ifa_addr && (pEntry->ifa_flags & (IFF_UP | IFF_LOOPBACK)) == IFF_UP) {
            AddAddress(AdapterOf(builder, pEntry->ifa_name), *pEntry);
        }
    }
    AddGateways(builder);
}

void SetResolverError(int iResult)
{
    // With EAI_SYSTEM the cause is already in errno and must not be overwritten.
    if (iResult != EAI_SYSTEM) {
        ZRT_SetSystemLastError(iResult == EAI_AGAIN ? kErrorTryAgain : kErrorHostNotFound);
    }
}

}  // namespace Runtime
