#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarn/types.h"

namespace Ostrel {

class CLinkBase;

// The numbers of SOCKS version 5 (RFC 1928).
constexpr BYTE kSocksVersion = 5;
constexpr BYTE kSocksMethodNone = 0x00;
constexpr BYTE kSocksMethodPrivate = 0x80;  // it has no sub-negotiation either
constexpr BYTE kSocksConnect = 1;
constexpr BYTE kSocksSucceeded = 0;
constexpr BYTE kSocksAddressIPv4 = 1;
constexpr BYTE kSocksAddressName = 3;
constexpr BYTE kSocksAddressIPv6 = 4;

struct SOCKS5_ADDRESS {
    BYTE byType = 0;
    std::string host;  // 4 or 16 bytes in network order, or a name
    WORD wPort = 0;    // host order
};

// Moves the messages of a SOCKS5 handshake over a synchronous link, and reads no byte beyond them. Part of a message is
// a failure, whose last error is the link's.
class CSocks5Stream {
public:
    explicit CSocks5Stream(CLinkBase& link) : m_link(link) {}

    bool Send(std::string_view message);

    // A time-out of 0 is the link's own.
    std::optional<std::string> Receive(DWORD dwCount, DWORD dwTimeout = 0);

    // Reads a request or a reply, which differ only in their second byte. Fails unless that is byCode, and for an
    // unknown address type or a longer name.
    std::optional<SOCKS5_ADDRESS> ReceiveAddress(BYTE byCode, DWORD dwLongestName, DWORD dwHeadTimeout = 0);

private:
    std::optional<DWORD> ReceiveHostSize(BYTE byType, DWORD dwLongestName);

    CLinkBase& m_link;
};

}  // namespace Ostrel
