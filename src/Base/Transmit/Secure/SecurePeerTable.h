#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "src/Base/Transmit/Secure/SecureTypes.h"

namespace Ostrel {

struct SECURE_LINK_INFO {
    int iSecureHandle;
    int iKRUDPHandle;  // the peer's reliable session, or the endpoint
    KRUDP_SOCK_ADDR struAddr;
    bool bWithoutKRUDP;
    bool bKept;               // the host has asked to keep the peer; from then on only that counts as activity
    DWORD dwLastProcessTime;  // the tick of its last activity
};

// The peers of one listener, by session handle, reliable session and address. Not thread-safe.
class CSecurePeerTable {
public:
    static constexpr DWORD kIdleLimit = 300000;

    // False when memory is short.
    bool Add(const SECURE_LINK_INFO& info);

    // False when there is no such peer. Its reliable session counts as closed until ForgetLink.
    bool Remove(int iSecureHandle);
    void ForgetLink(int iKRUDPHandle) { m_byLink.erase(iKRUDPHandle); }
    bool IsLinkClosed(int iKRUDPHandle) const;

    // These give a session handle or -1. Of the peers that share an address, the lowest handle is found.
    int FindByLink(int iKRUDPHandle) const;
    int FindByAddress(const KRUDP_SOCK_ADDR& addr) const;
    int First() const { return m_peers.empty() ? SDK_INVALID_ID : m_peers.begin()->first; }

    void NoteActivity(int iSecureHandle, bool bKeep, DWORD dwNow);

    // Removes the next peer without a reliable session that has been idle beyond the limit, starting at handle iFrom.
    // A sweep goes on from the handle found until there is none; while nobody can be due it costs nothing.
    std::optional<SECURE_LINK_INFO> TakeExpired(int iFrom, DWORD dwNow);

private:
    using AddressKey = std::tuple<std::string, WORD, int>;  // ends with the session handle

    std::map<int, SECURE_LINK_INFO> m_peers;
    std::map<int, int> m_byLink;  // the session handle is -1 for a closed link
    std::set<AddressKey, std::less<>> m_byAddress;
    std::optional<DWORD> m_oldestActivity;  // no peer that can expire was last active before this tick
};

}  // namespace Ostrel
