#include "runtime/AdapterListBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Runtime {
namespace {

template <typename Node>
Node& Append(Node*& pList)
{
    Node** ppEnd = &pList;
    while (*ppEnd) {
        ppEnd = &(*ppEnd)->pNext;
    }
    *ppEnd = new Node{};
    return **ppEnd;
}

// The field is zeroed already.
template <size_t kSize>
void CopyText(char (&szField)[kSize], std::string_view text)
{
    text.copy(szField, kSize - 1);
}

}  // namespace

ZRT_ADAPTER_T& CAdapterListBuilder::AddAdapter(std::string_view name, std::string_view description)
{
    ZRT_ADAPTER_T& adapter = Append(m_pFirst);
    CopyText(adapter.szName, name);
    CopyText(adapter.szDescription, description);
    return adapter;
}

void CAdapterListBuilder::SetHardwareAddress(ZRT_ADAPTER_T& adapter, const uint8_t* pBytes, size_t length)
{
    adapter.dwHardwareAddrLen = static_cast<uint32_t>(std::min(length, sizeof adapter.byHardwareAddr));
    std::memcpy(adapter.byHardwareAddr, pBytes, adapter.dwHardwareAddrLen);
}

void CAdapterListBuilder::AddText(ZRT_ADAPTER_ADDR_T*& pList, std::string_view address, std::string_view mask)
{
    ZRT_ADAPTER_ADDR_T& node = Append(pList);
    CopyText(node.szAddress, address);
    CopyText(node.szMask, mask);
}

void CAdapterListBuilder::AddIPv6(ZRT_ADAPTER_T& adapter, const void* pAddress)
{
    ZRT_ADAPTER_ADDR_T& node = Append(adapter.pIPv6List);
    std::memcpy(node.szAddress, pAddress, sizeof node.szAddress);
}

ZRT_ADAPTER_T* CAdapterListBuilder::Find(std::string_view name) const
{
    ZRT_ADAPTER_T* pAdapter = m_pFirst;
    while (pAdapter && pAdapter->szName != name) {
        pAdapter = pAdapter->pNext;
    }
    return pAdapter;
}

ZRT_ADAPTER_T* CAdapterListBuilder::Release()
{
    return std::exchange(m_pFirst, nullptr);
}

}  // namespace Runtime
