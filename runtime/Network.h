// The machine's network adapters, and name resolution. Each list belongs to the caller and goes back through its own
// free function, which accepts null.
#pragma once

#include <cstdint>

#include "runtime/Address.h"

// Dotted texts in the IPv4 lists; in the IPv6 list the 16 address bytes and a mask of zeros.
struct ZRT_ADAPTER_ADDR_T {
    ZRT_ADAPTER_ADDR_T* pNext;
    char szAddress[16];
    char szMask[16];
};

struct ZRT_ADAPTER_T {
    ZRT_ADAPTER_T* pNext;
    uint32_t dwIndex;
    char szName[260];
    char szDescription[132];
    uint32_t dwHardwareAddrLen;
    uint8_t byHardwareAddr[8];
    uint32_t dwType;         // the IANA interface type: 6 is Ethernet
    uint32_t dwDhcpEnabled;  // this and the DHCP server are known on Windows only
    ZRT_ADAPTER_ADDR_T* pIPv4List;
    ZRT_ADAPTER_ADDR_T* pGatewayList;
    ZRT_ADAPTER_ADDR_T* pDhcpServerList;
    ZRT_ADAPTER_ADDR_T* pIPv6List;
};

// The loopback interface is left out. No adapter, or a failing system query, gives 0 and an empty list.
int32_t ZRT_GetAdapterList(ZRT_ADAPTER_T** ppList);
int32_t ZRT_FreeAdapterList(ZRT_ADAPTER_T* pList);

constexpr int32_t ZRT_AI_PASSIVE = 1;
constexpr int32_t ZRT_AI_CANONNAME = 2;
constexpr int32_t ZRT_AI_NUMERICHOST = 4;

struct ZRT_ADDRINFO_T {
    int32_t iFlags;
    int32_t iFamily;
    int32_t iSockType;
    int32_t iProtocol;
    ZRT_ADDR_T addr;
    char* pCanonName;
    ZRT_ADDRINFO_T* pNext;
};

// Of the hints (optional) the four numbers are read. Blocks for as long as the system's resolver does.
int32_t ZRT_GetAddressInfo(const char* pNode, const char* pService, const ZRT_ADDRINFO_T* pHints,
                           ZRT_ADDRINFO_T** ppList);
int32_t ZRT_FreeAddressInfo(ZRT_ADDRINFO_T* pList);
