#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/Network.h"

namespace Runtime {

// Builds an adapter list, and frees it unless it is released. Throws std::bad_alloc.
class CAdapterListBuilder {
public:
    CAdapterListBuilder() = default;
    CAdapterListBuilder(const CAdapterListBuilder&) = delete;
    CAdapterListBuilder& operator=(const CAdapterListBuilder&) = delete;
    ~CAdapterListBuilder() { ZRT_FreeAdapterList(m_pFirst); }

    // Texts and addresses are cut to fit.
    ZRT_ADAPTER_T& AddAdapter(std::string_view name, std::string_view description);
    static void SetHardwareAddress(ZRT_ADAPTER_T& adapter, const uint8_t* pBytes, size_t length);
    static void AddText(ZRT_ADAPTER_ADDR_T*& pList, std::string_view address, std::string_view mask);
    static void AddIPv6(ZRT_ADAPTER_T& adapter, const void* pAddress);

    // Null when there is none of that name.
    ZRT_ADAPTER_T* Find(std::string_view name) const;

    ZRT_ADAPTER_T* Release();

private:
    ZRT_ADAPTER_T* m_pFirst = nullptr;
};

// The back end's part: adds the machine's adapters.
void CollectAdapters(CAdapterListBuilder& builder);

}  // namespace Runtime
