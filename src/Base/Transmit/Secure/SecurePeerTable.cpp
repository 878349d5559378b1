#include "src/Base/Transmit/Secure/SecurePeerTable.h"

#include <algorithm>
#include <new>

#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

std::tuple<std::string_view, WORD, int> KeyOf(const KRUDP_SOCK_ADDR& addr, int iSecureHandle)
{
    return {FieldText(addr.szIP), addr.wPort, iSecureHandle};
}

}  // namespace

bool CSecurePeerTable::Add(const SECURE_LINK_INFO& info)
{
    try {
        m_peers[info.iSecureHandle] = info;
        m_byAddress.emplace(KeyOf(info.struAddr, info.iSecureHandle));
        if (!info.bWithoutKRUDP) {
            m_byLink[info.iKRUDPHandle] = info.iSecureHandle;
        } else if (!m_oldestActivity) {
            m_oldestActivity = info.dwLastProcessTime;
        }
        return true;
    } catch (const std::bad_alloc&) {
        Remove(info.iSecureHandle);
        return false;
    }
}

bool CSecurePeerTable::Remove(int iSecureHandle)
{
    const auto peer = m_peers.find(iSecureHandle);
    if (peer == m_peers.end()) {
        return false;
    }
    if (const auto key = m_byAddress.find(KeyOf(peer->second.struAddr, iSecureHandle)); key != m_byAddress.end()) {
        m_byAddress.erase(key);
    }
    if (const auto link = m_byLink.find(peer->second.iKRUDPHandle); link != m_byLink.end()) {
        link->second = SDK_INVALID_ID;
    }
    m_peers.erase(peer);
    return true;
}

bool CSecurePeerTable::IsLinkClosed(int iKRUDPHandle) const
{
    const auto link = m_byLink.find(iKRUDPHandle);
    return link != m_byLink.end() && link->second == SDK_INVALID_ID;
}

int CSecurePeerTable::FindByLink(int iKRUDPHandle) const
{
    const auto link = m_byLink.find(iKRUDPHandle);
    return link != m_byLink.end() ? link->second : SDK_INVALID_ID;
}

int CSecurePeerTable::FindByAddress(const KRUDP_SOCK_ADDR& addr) const
{
    const auto key = m_byAddress.lower_bound(KeyOf(addr, 0));
    if (key == m_byAddress.end()) {
        return SDK_INVALID_ID;
    }
    const int iSecureHandle = std::get<int>(*key);
    return *key == KeyOf(addr, iSecureHandle) ? iSecureHandle : SDK_INVALID_ID;
}

void CSecurePeerTable::NoteActivity(int iSecureHandle, bool bKeep, DWORD dwNow)
{
    const auto peer = m_peers.find(iSecureHandle);
    if (peer != m_peers.end() && (bKeep || !peer->second.bKept)) {
        peer->second.bKept = bKeep;
        peer->second.dwLastProcessTime = dwNow;
    }
}

std::optional<SECURE_LINK_INFO> CSecurePeerTable::TakeExpired(int iFrom, DWORD dwNow)
{
    if (!m_oldestActivity || dwNow - *m_oldestActivity <= kIdleLimit) {
        return std::nullopt;
    }
    const auto idleTime = [dwNow](const SECURE_LINK_INFO& info) {
        return info.bWithoutKRUDP ? dwNow - info.dwLastProcessTime : 0;
    };
    for (auto peer = m_peers.lower_bound(iFrom); peer != m_peers.end(); ++peer) {
        if (idleTime(peer->second) > kIdleLimit) {
            const SECURE_LINK_INFO info = peer->second;
            Remove(info.iSecureHandle);
            return info;
        }
    }

    DWORD dwLongest = 0;
    for (const auto& peer : m_peers) {
        dwLongest = std::max(dwLongest, idleTime(peer.second));
    }
    m_oldestActivity = dwNow - dwLongest;
    return std::nullopt;
}

}  // namespace Ostrel
