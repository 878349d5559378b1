#pragma once

#include <string>

#include "quarn/types.h"
#include "src/Base/Transmit/LinkTypes.h"

namespace Pellam {

constexpr DWORD kDefaultHttpTimeOut = 5000;

// How long a wait lasts at most before the waiter looks whether its client is being destroyed.
constexpr DWORD kStopCheckInterval = 200;

constexpr size_t kMaxAddressLen = 47;

// Where and how a client connects.
struct HTTP_CONNECT_INFO {
    std::string serverName;  // as the URL has it, without brackets and port
    std::string address;     // that name, resolved
    WORD wPort = 80;
    bool bHttps = false;

    DWORD dwConnectTimeOut = kDefaultHttpTimeOut;
    DWORD dwSendTimeOut = kDefaultHttpTimeOut;
    DWORD dwRecvTimeOut = kDefaultHttpTimeOut;  // of one read

    std::string alpn;
    BYTE byVerifyMode = 0;
    std::string certificateFile;  // these three are empty unless the verify mode is 1
    std::string privateKeyFile;
    std::string caFile;

    // A name that cannot be resolved becomes the address as it is, and connecting then fails.
    void Resolve();

    // Whether a connection made for the other leads to this server with the same proofs of identity on both sides.
    bool SharesConnectionWith(const HTTP_CONNECT_INFO& other) const;

    // The record points into this one.
    Ostrel::LINK_CREATE_COND MakeLinkCond() const;
};

}  // namespace Pellam
