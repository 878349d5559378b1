// The socket address of every run-time call, its text forms and byte order.
#pragma once

#include <cstdint>

// The same numbers on every platform.
constexpr int32_t ZRT_AF_INET = 2;
constexpr int32_t ZRT_AF_INET6 = 23;

// Room for any address text and its terminator.
constexpr uint32_t ZRT_ADDR_STRING_LEN = 128;

// Unused bytes are zero, so two records can be compared bytewise.
struct ZRT_ADDR_T {
    uint16_t wFamily;
    uint16_t wPort;   // network order
    uint32_t dwIPv4;  // network order; the flow information of an IPv6 address
    uint8_t byIPv6[16];
    uint32_t dwScopeId;
};
static_assert(sizeof(ZRT_ADDR_T) == 28);

// The port is in host order. A null or empty text is the any-address. IPv4 takes the classic forms ("127.1", octal and
// hexadecimal parts) and refuses 255.255.255.255; IPv6 ignores white space and takes no zone.
int32_t ZRT_MakeAddrByString(int32_t iFamily, const char* pText, uint16_t wPort, ZRT_ADDR_T* pOut);
int32_t ZRT_MakeAddrByIPv6(const uint8_t* pAddress, uint16_t wPort, ZRT_ADDR_T* pOut);

// The family; -1 for null.
int32_t ZRT_GetAddrType(const ZRT_ADDR_T* pAddr);

// Valid until the calling thread calls it again. Null for null or an unknown family.
const char* ZRT_GetAddrString(const ZRT_ADDR_T* pAddr);

// Returns pBuffer, or null as above and when the text and its terminator do not fit.
const char* ZRT_GetAddrStringEx(const ZRT_ADDR_T* pAddr, char* pBuffer, uint32_t dwSize);

// Host order; 0 for null.
uint16_t ZRT_GetAddrPort(const ZRT_ADDR_T* pAddr);

// Network order. Each fails for the other family.
int32_t ZRT_GetAddrIPv4(const ZRT_ADDR_T* pAddr, uint32_t* pOut);
int32_t ZRT_GetAddrIPv6(const ZRT_ADDR_T* pAddr, uint8_t* pOut);

uint16_t ZRT_Htons(uint16_t wValue);
uint16_t ZRT_Ntohs(uint16_t wValue);
uint32_t ZRT_Htonl(uint32_t dwValue);
uint32_t ZRT_Ntohl(uint32_t dwValue);

// The system's own sockaddr, for libraries such as OpenSSL that take or fill one.
struct ZRT_NATIVE_ADDR_T {
    alignas(8) uint8_t byNative[128];
};

// Returns the length that goes with the native address.
int32_t ZRT_AddrToNative(const ZRT_ADDR_T* pAddr, ZRT_NATIVE_ADDR_T* pOut);

// Fails, leaving zeros, for anything but IPv4 and IPv6.
int32_t ZRT_AddrFromNative(const ZRT_NATIVE_ADDR_T* pNative, ZRT_ADDR_T* pOut);
