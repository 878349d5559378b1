#pragma once

#include <string_view>

#include "runtime/Address.h"
#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"

namespace Ostrel {

// An address in both of its forms: the socket address, and the text and port of records and log lines.
class CPeerAddress {
public:
    CPeerAddress() = default;
    explicit CPeerAddress(const ZRT_ADDR_T& addr);

    // A text that is no address gives one that no socket call accepts.
    explicit CPeerAddress(const KRUDP_SOCK_ADDR& text);

    const ZRT_ADDR_T& Addr() const { return m_addr; }
    const char* Ip() const { return m_text.szIP; }
    WORD Port() const { return m_text.wPort; }

    // Same family, address and port.
    bool operator==(const CPeerAddress& other) const;
    bool operator!=(const CPeerAddress& other) const { return !(*this == other); }

    // The callback record of something that this peer sent.
    KRUDP_RECV_DATA MakeRecord(DWORD dwMsgType, DWORD enumDataType, int iKRUDPHandle, std::string_view data) const;

private:
    // Not family 0, which Linux binds as the any-address.
    static constexpr ZRT_ADDR_T kNoAddress{0xFFFF, 0, 0, {}, 0};

    ZRT_ADDR_T m_addr = kNoAddress;
    KRUDP_SOCK_ADDR m_text{};
};

}  // namespace Ostrel
