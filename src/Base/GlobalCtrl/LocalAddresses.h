#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "quarn/types.h"
#include "runtime/Network.h"
#include "runtime/RuntimeMutex.h"

namespace Ostrel {

// The machine's IPv4 and IPv6 addresses, without loopback, and the entry of each family that was chosen last. Any
// thread may call any operation.
class CLocalAddresses {
public:
    // Reads the adapters again unless that was done within the last 4 seconds. 0, or -1 with last error 53.
    int RefreshLocalIP();

    // The chosen entry, which is zeros or an empty text when there is none. These return 0.
    int GetLocalIPv4(DWORD* pAddress);  // host byte order
    int GetLocalIPv4Str(char* pText);   // 16 bytes
    int GetLocalIPv6(BYTE* pAddress);   // 16 bytes

    // Copies the 6-byte hardware address of the chosen entry. With bSelect it first chooses the entry that has the
    // given address, if there is one.
    void GetLocalMac(BYTE* pMac, const BYTE* pIPv6, DWORD dwIPv4, bool bIPv6, bool bSelect);

    void Reset();

private:
    static constexpr size_t kMaxEntries = 16;

    struct IPV4_ENTRY {
        BYTE byMac[6];
        bool bValid;
        DWORD dwAddress;
        char szAddress[16];
    };
    struct IPV6_ENTRY {
        BYTE byMac[6];
        bool bValid;
        BYTE byAddress[16];
    };
    struct TABLES {
        std::array<IPV4_ENTRY, kMaxEntries> ipv4;
        std::array<IPV6_ENTRY, kMaxEntries> ipv6;
    };

    static bool FillIPv4(IPV4_ENTRY& entry, const ZRT_ADAPTER_ADDR_T& node, int iNumber);
    static bool FillIPv6(IPV6_ENTRY& entry, const ZRT_ADAPTER_ADDR_T& node, int iNumber);
    int GetLocalIP();
    bool SelectLocalIP(const BYTE* pIPv6, DWORD dwIPv4, bool bIPv6);

    CRuntimeMutex m_mutex;  // guards everything below
    TABLES m_tables{};
    size_t m_chosenIPv4 = 0;
    size_t m_chosenIPv6 = 0;
    std::optional<uint64_t> m_lastRefreshTick;
};

}  // namespace Ostrel
