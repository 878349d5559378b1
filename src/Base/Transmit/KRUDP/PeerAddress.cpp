#include "src/Base/Transmit/KRUDP/PeerAddress.h"

#include <cstring>

#include "src/Base/Utils/Text.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

CPeerAddress::CPeerAddress(const ZRT_ADDR_T& addr) : m_addr(addr)
{
    ZRT_GetAddrStringEx(&addr, m_text.szIP, sizeof(m_text.szIP));
    m_text.wPort = ZRT_GetAddrPort(&addr);
}

CPeerAddress::CPeerAddress(const KRUDP_SOCK_ADDR& text)
{
    CopyText(m_text.szIP, FieldText(text.szIP));
    m_text.wPort = text.wPort;
    const DWORD dwFamily = Contains(m_text.szIP, ":") ? ZRT_AF_INET6 : ZRT_AF_INET;
    if (Utils_MakeAddr(dwFamily, m_text.szIP, m_text.wPort, &m_addr) != 0) {
        m_addr = kNoAddress;
    }
}

bool CPeerAddress::operator==(const CPeerAddress& other) const
{
    const ZRT_ADDR_T& a = m_addr;
    const ZRT_ADDR_T& b = other.m_addr;
    if (a.wFamily != b.wFamily || a.wPort != b.wPort) {
        return false;
    }
    return a.wFamily == ZRT_AF_INET6 ? std::memcmp(a.byIPv6, b.byIPv6, sizeof(a.byIPv6)) == 0 : a.dwIPv4 == b.dwIPv4;
}

KRUDP_RECV_DATA CPeerAddress::MakeRecord(DWORD dwMsgType, DWORD enumDataType, int iKRUDPHandle,
                                         std::string_view data) const
{
    KRUDP_RECV_DATA record{};
    record.dwMsgType = dwMsgType;
    record.enumDataType = enumDataType;
    record.iKRUDPHandle = iKRUDPHandle;
    CopyText(record.szIP, Ip());
    record.wPort = Port();
    // Every view that is delivered lies in a writable buffer of the delivering thread.
    record.pData = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
    record.dwDataLen = static_cast<DWORD>(data.size());
    return record;
}

}  // namespace Ostrel
