/*
 * Collects the network adapters and their addresses through two functions looked up in
 * Iphlpapi.dll at run time. LoadAdapterLibrary fills the function pointers, and CollectAdapters
 * leaves a list empty when its pointer is null. It fetches the IPv6 list first, then adds each
 * IPv4 adapter together with the IPv6 addresses of the entry that has the same hardware address.
 * The IPv6 list is walked on its own only when there is no IPv4 list.
 */
#include <cstring>
#include <vector>

#include "runtime/AdapterListBuilder.h"
#include "runtime/Module.h"
#include "runtime/Platform.h"
#include "runtime/win32/System.h"

// Builds on windows.h.
#include <iphlpapi.h>

namespace Runtime {
namespace {

constexpr ULONG kIPv6QueryFlags =
    GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_FRIENDLY_NAME;

// Written by the first ZRT_Init and the last ZRT_Fini.
HMODULE s_hLibrary = nullptr;
decltype(&GetAdaptersInfo) s_fnGetAdaptersInfo = nullptr;
decltype(&GetAdaptersAddresses) s_fnGetAdaptersAddresses = nullptr;

// A list that the system writes into one buffer, after saying how large that must be.
template <typename Record>
class CSystemList {
public:
    // Returns the step that failed, or null.
    template <typename Query>
    const char* Fetch(Query query)
    {
        ULONG size = 0;
        // Without a buffer, "too small" is the answer that brings the size. Anything else, such as
        // a system without adapters, ends the fetch here.
        if (Failed(query(nullptr, &size), ERROR_BUFFER_OVERFLOW)) {
            return "size query";
        }
        // The size is in bytes and is rounded up to whole records: 1500 bytes at 640 a record make
        // 2 + 1 = 3. Using records as the element type gives the buffer their alignment.
        m_buffer.resize(size / sizeof(Record) + 1);
        if (Failed(query(m_buffer.data(), &size), NO_ERROR)) {
            // The list may have grown since the size query. Emptying the buffer makes First return
            // null, so nobody walks a half-written list.
            m_buffer.clear();
            return "data query";
        }
        return nullptr;
    }

    // Go on from here by Next and not by index, as the system also puts texts and addresses
    // between the records. The pointers hold only as long as this list lives.
    const Record* First() const { return m_buffer.empty() ? nullptr : m_buffer.data(); }

private:
    // These functions return their error without setting it, so it is stored for the message in
    // CollectAdapters.
    static bool Failed(ULONG result, ULONG expected)
    {
        SetLastError(result);
        return result != expected;
    }

    std::vector<Record> m_buffer;
};

void AddTexts(ZRT_ADAPTER_ADDR_T*& pList, const IP_ADDR_STRING& first)
{
    // The first node is part of the adapter's record, so at least one text is added even if the
    // adapter has no such address.
    for (const IP_ADDR_STRING* pNode = &first; pNode; pNode = pNode->Next) {
        CAdapterListBuilder::AddText(pList, pNode->IpAddress.String, pNode->IpMask.String);
    }
}

void AddIPv6Addresses(ZRT_ADAPTER_T& adapter, const IP_ADAPTER_ADDRESSES& entry)
{
    for (const auto* pUnicast = entry.FirstUnicastAddress; pUnicast; pUnicast = pUnicast->Next) {
        const sockaddr* pAddress = pUnicast->Address.lpSockaddr;
        if (pAddress->sa_family == AF_INET6) {
            CAdapterListBuilder::AddIPv6(adapter, &reinterpret_cast<const sockaddr_in6*>(pAddress)->sin6_addr);
        }
    }
}

bool SameHardware(const IP_ADAPTER_INFO& info, const IP_ADAPTER_ADDRESSES& entry)
{
    // Adapters without a hardware address must not match, or they would all seem to be the same
    // one. The size check keeps the comparison inside info.Address.
    return entry.PhysicalAddressLength != 0 && entry.PhysicalAddressLength == info.AddressLength &&
           info.AddressLength <= sizeof info.Address &&
           std::memcmp(entry.PhysicalAddress, info.Address, info.AddressLength) == 0;
}

void AddIPv4Adapter(CAdapterListBuilder& builder, const IP_ADAPTER_INFO& info, const IP_ADAPTER_ADDRESSES* pIPv6)
{
    ZRT_ADAPTER_T& adapter = builder.AddAdapter(info.AdapterName, info.Description);
    adapter.dwIndex = info.Index;
    adapter.dwType = info.Type;
    adapter.dwDhcpEnabled = info.DhcpEnabled != 0;
    CAdapterListBuilder::SetHardwareAddress(adapter, info.Address, info.AddressLength);
    AddTexts(adapter.pIPv4List, info.IpAddressList);
    AddTexts(adapter.pGatewayList, info.GatewayList);
    AddTexts(adapter.pDhcpServerList, info.DhcpServer);
    while (pIPv6 && !SameHardware(info, *pIPv6)) {
        pIPv6 = pIPv6->Next;
    }
    if (pIPv6) {
        AddIPv6Addresses(adapter, *pIPv6);
    }
}

void AddIPv6OnlyAdapter(CAdapterListBuilder& builder, const IP_ADAPTER_ADDRESSES& entry)
{
    char szDescription[512] = {};
    // The zeroed buffer and the byte held back leave a terminator even when the description does
    // not fit.
    WideCharToMultiByte(CP_ACP, 0, entry.Description, -1, szDescription, sizeof szDescription - 1, nullptr, nullptr);
    ZRT_ADAPTER_T& adapter = builder.AddAdapter(entry.AdapterName, szDescription);
    adapter.dwIndex = entry.Ipv6IfIndex;
    adapter.dwType = entry.IfType;
    // DHCP counts as enabled here when the entry names a DHCPv6 server.
    adapter.dwDhcpEnabled = entry.Dhcpv6Server.lpSockaddr != nullptr;
    CAdapterListBuilder::SetHardwareAddress(adapter, entry.PhysicalAddress, entry.PhysicalAddressLength);
    AddIPv6Addresses(adapter, entry);
}

}  // namespace

void LoadAdapterLibrary()
{
    s_hLibrary = LoadLibraryA("Iphlpapi.dll");
    ZRT_ResolveDsoSym(s_hLibrary, "GetAdaptersInfo", s_fnGetAdaptersInfo);
    ZRT_ResolveDsoSym(s_hLibrary, "GetAdaptersAddresses", s_fnGetAdaptersAddresses);
}

void UnloadAdapterLibrary()
{
    // The pointers are cleared before the library goes, so that none is left pointing into
    // unloaded code.
    s_fnGetAdaptersInfo = nullptr;
    s_fnGetAdaptersAddresses = nullptr;
    if (s_hLibrary) {
        FreeLibrary(s_hLibrary);
        s_hLibrary = nullptr;
    }
}

void CollectAdapters(CAdapterListBuilder& builder)
{
    CSystemList<IP_ADAPTER_ADDRESSES> ipv6;
    if (s_fnGetAdaptersAddresses) {
        ipv6.Fetch([](IP_ADAPTER_ADDRESSES* pBuffer, ULONG* pSize) {
            return s_fnGetAdaptersAddresses(AF_INET6, kIPv6QueryFlags, nullptr, pBuffer, pSize);
        });
    }
    CSystemList<IP_ADAPTER_INFO> ipv4;
    // A missing function gives null, just as success does, so only a call that failed is logged.
    if (const char* pFailedStep = s_fnGetAdaptersInfo ? ipv4.Fetch(s_fnGetAdaptersInfo) : nullptr) {
        ZRT_OutputDebug("GetAdapterList_Inter_Windows, GetAdaptersInfo %s Failed, syserror[%d]", pFailedStep,
                        ZRT_GetSystemLastError());
    }

    for (const IP_ADAPTER_INFO* pInfo = ipv4.First(); pInfo; pInfo = pInfo->Next) {
        AddIPv4Adapter(builder, *pInfo, ipv6.First());
    }
    // Any IPv4 adapter makes this loop start at null, which keeps adapters from being listed
    // twice. The loopback interface is left out.
    for (const IP_ADAPTER_ADDRESSES* pEntry = ipv4.First() ? nullptr : ipv6.First(); pEntry; pEntry = pEntry->Next) {
        if (pEntry->IfType != IF_TYPE_SOFTWARE_LOOPBACK) {
            AddIPv6OnlyAdapter(builder, *pEntry);
        }
    }
}

void SetResolverError(int iResult)
{
    // The resolver's results on Windows are already Winsock error numbers and need no translation.
    SetLastError(iResult);
}

}  // namespace Runtime
