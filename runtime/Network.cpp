/*
 * Turns the system's adapter and resolver answers into linked lists that the caller owns. Both
 * queries clear the caller's pointer before they start, so a failure leaves an empty list. The two
 * free functions walk the same links, and the resolver's own answers are released before its query
 * returns.
 */
#include "runtime/Network.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "runtime/AdapterListBuilder.h"
#include "runtime/Platform.h"
#include "runtime/SocketApi.h"
#include "runtime/Strings.h"

using namespace Runtime;

// Flags pass between hints, answers and the system without conversion, which holds only while
// these values agree.
static_assert(ZRT_AI_PASSIVE == AI_PASSIVE && ZRT_AI_CANONNAME == AI_CANONNAME && ZRT_AI_NUMERICHOST == AI_NUMERICHOST);

namespace {

void CopyAnswer(const addrinfo& answer, ZRT_ADDRINFO_T& out)
{
    out.iFlags = answer.ai_flags;
    out.iFamily = FromNativeFamily(answer.ai_family);
    out.iSockType = answer.ai_socktype;
    out.iProtocol = answer.ai_protocol;
    if (answer.ai_addr) {
        ZRT_NATIVE_ADDR_T native{};
        std::memcpy(&native, answer.ai_addr, std::min<size_t>(answer.ai_addrlen, sizeof native));
        ZRT_AddrFromNative(&native, &out.addr);
    }
    if (answer.ai_canonname) {
        out.pCanonName = ZRT_Strcpy(new char[std::strlen(answer.ai_canonname) + 1], answer.ai_canonname);
    }
}

}  // namespace

int32_t ZRT_GetAdapterList(ZRT_ADAPTER_T** ppList)
try {
    if (!ppList) {
        return -1;
    }
    *ppList = nullptr;
    CAdapterListBuilder builder;
    CollectAdapters(builder);
    *ppList = builder.Release();
    return 0;
} catch (const std::bad_alloc&) {
    return FailWith(ZRT_ENOBUFS);
}

int32_t ZRT_FreeAdapterList(ZRT_ADAPTER_T* pList)
{
    while (pList) {
        // The loop works on copies of the four list heads, so the heads in pList dangle until the
        // adapter itself is deleted below.
        for (auto* pNode : {pList->pIPv4List, pList->pGatewayList, pList->pDhcpServerList, pList->pIPv6List}) {
            while (pNode) {
                delete std::exchange(pNode, pNode->pNext);
            }
        }
        delete std::exchange(pList, pList->pNext);
    }
    return 0;
}

int32_t ZRT_GetAddressInfo(const char* pNode, const char* pService, const ZRT_ADDRINFO_T* pHints,
                           ZRT_ADDRINFO_T** ppList)
{
    if (!ppList) {
        return -1;
    }
    *ppList = nullptr;
    // Without hints the zeros stay: any family, socket type and protocol.
    addrinfo hints{};
    if (pHints) {
        hints.ai_flags = pHints->iFlags;
        hints.ai_family = ToNativeFamily(pHints->iFamily);
        hints.ai_socktype = pHints->iSockType;
        hints.ai_protocol = pHints->iProtocol;
    }
    addrinfo* pAnswers = nullptr;
    if (const int iResult = getaddrinfo(pNode, pService, &hints, &pAnswers); iResult != 0) {
        SetResolverError(iResult);
        return -1;
    }
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> answers(pAnswers, [](addrinfo* p) { freeaddrinfo(p); });
    try {
        // ppEnd is the place for the next node: first *ppList, then the pNext of the last node.
        // This keeps the resolver's order.
        ZRT_ADDRINFO_T** ppEnd = ppList;
        for (const addrinfo* pAnswer = pAnswers; pAnswer; pAnswer = pAnswer->ai_next) {
            *ppEnd = new ZRT_ADDRINFO_T{};
            // The node is already linked and zeroed, so if the name's allocation throws, the
            // handler below finds and frees it.
            CopyAnswer(*pAnswer, **ppEnd);
            ppEnd = &(*ppEnd)->pNext;
        }
    } catch (const std::bad_alloc&) {
        ZRT_FreeAddressInfo(std::exchange(*ppList, nullptr));
        return FailWith(ZRT_ENOBUFS);
    }
    return 0;
}

int32_t ZRT_FreeAddressInfo(ZRT_ADDRINFO_T* pList)
{
    while (pList) {
        delete[] pList->pCanonName;
        delete std::exchange(pList, pList->pNext);
    }
    return 0;
}
