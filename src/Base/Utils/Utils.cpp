#include "src/Base/Utils/Utils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "runtime/Clock.h"
#include "runtime/Network.h"
#include "runtime/Thread.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

constexpr DWORD kMaxPoolThreads = 256;
constexpr DWORD kPoolIdleTime = 30000;

std::optional<std::array<BYTE, 4>> ParseDottedQuad(const char* pText)
{
    long long parts[4] = {};
    if (!pText || std::sscanf(pText, "%lld.%lld.%lld.%lld", &parts[0], &parts[1], &parts[2], &parts[3]) != 4) {
        return std::nullopt;
    }
    std::array<BYTE, 4> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (parts[i] < 0 || parts[i] > 255) {
            return std::nullopt;
        }
        bytes[i] = static_cast<BYTE>(parts[i]);
    }
    return bytes;
}

bool IsDomainName(std::string_view text)
{
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return Contains(text, ".") && std::any_of(text.begin(), text.end(), isLetter);
}

void ResolveName(const char* pName, char* pOutBuf, DWORD dwOutSize)
{
    ZRT_ADDRINFO_T* pAddressInfo = nullptr;
    if (ZRT_GetAddressInfo(pName, nullptr, nullptr, &pAddressInfo) != 0) {
        Fail(kErrParameter, "g_DomainParse, ZRT_GetAddressInfo Failed, syserror[%d]", ZRT_GetSystemLastError());
        return;
    }
    if (!pAddressInfo) {
        Fail(kErrParameter, "g_DomainParse, NULL == pAddressInfo, syserror[%d]", ZRT_GetSystemLastError());
        return;
    }

    for (const ZRT_ADDRINFO_T* pEntry = pAddressInfo; pEntry; pEntry = pEntry->pNext) {
        char szAddress[ZRT_ADDR_STRING_LEN];
        if (ZRT_GetAddrStringEx(&pEntry->addr, szAddress, sizeof szAddress) && FieldText(szAddress) != "::1") {
            CopyText(pOutBuf, dwOutSize, szAddress);
            break;
        }
    }
    if (ZRT_FreeAddressInfo(pAddressInfo) != 0) {
        Fail(kErrResource, "g_DomainParse, ZRT_FreeAddressInfo Failed, syserror[%d]", ZRT_GetSystemLastError());
    }
}

}  // namespace

void Utils_Assert()
{
    LogError("Utils_Assert!");
}

ZRT_HANDLE Utils_CreateThreadPool(ZRT_THREADPOOLFLEX_WORK fnWork, DWORD dwThreadNum)
{
    if (dwThreadNum == 0 || dwThreadNum > kMaxPoolThreads) {
        dwThreadNum = kMaxPoolThreads;
    }
    ZRT_HANDLE hThreadPool =
        ZRT_ThreadPoolFlex_Create(static_cast<int>(dwThreadNum), kPoolIdleTime, fnWork, ZRT_SMALL_STACK);
    if (!hThreadPool) {
        LogError("Utils_CreateThreadPool, ZRT_ThreadPoolFlex_Create Failed, syserror[%d]", ZRT_GetSystemLastError());
    }
    return hThreadPool;
}

BOOL Utils_DestoryThreadPool(ZRT_HANDLE hThreadPool)
{
    if (!hThreadPool) {
        LogError("Utils_DestoryThreadPool, Invalid hThreadPool[%d]", LogPtr(hThreadPool));
        return FALSE;
    }
    ZRT_ThreadPoolFlex_Destroy(hThreadPool);
    return TRUE;
}

BOOL Utils_PostWorkToThreadPool(ZRT_HANDLE hThreadPool, ZRT_THREADPOOLFLEX_WORK, void* pArgument)
{
    if (!hThreadPool) {
        LogError("Utils_PostWorkToThreadPool, Invalid hThreadPool[%d]", LogPtr(hThreadPool));
        return FALSE;
    }
    if (ZRT_ThreadPoolFlex_Work(hThreadPool, pArgument) != 0) {
        LogError("Utils_PostWorkToThreadPool, ZRT_ThreadPoolFlex_Work Failed, syserror[%d]", ZRT_GetSystemLastError());
        return FALSE;
    }
    return TRUE;
}

int Utils_MakeAddr(DWORD dwFamily, const char* pAddress, WORD wPort, ZRT_ADDR_T* pOut)
{
    return pOut ? ZRT_MakeAddrByString(static_cast<int>(dwFamily), pAddress, wPort, pOut) : -1;
}

DWORD Utils_IpStrToU32(const char* pText)
{
    DWORD dwAddress = 0;
    if (const auto bytes = ParseDottedQuad(pText)) {
        std::memcpy(&dwAddress, bytes->data(), sizeof dwAddress);
    }
    return dwAddress;
}

void Utils_IPv6StrToBytes(const char* pText, BYTE* pOut)
{
    ZRT_ADDR_T addr{};
    if (ZRT_MakeAddrByString(ZRT_AF_INET6, pText, 0, &addr) != 0 || ZRT_GetAddrIPv6(&addr, pOut) != 0) {
        std::memset(pOut, 0, sizeof addr.byIPv6);
    }
}

BOOL Utils_CheckIPString(const char* pText)
{
    if (!pText) {
        return FALSE;
    }
    char szHead[17] = {};
    for (size_t i = 0; i < sizeof szHead - 1 && pText[i] != '\0'; ++i) {
        szHead[i] = pText[i];
    }
    const std::string_view head = szHead;
    if (head.find_first_not_of("0123456789. ") == std::string_view::npos) {
        return std::count(head.begin(), head.end(), '.') == 3 && ParseDottedQuad(szHead);
    }
    return head.size() >= 3 && Contains(head, ":");
}

int Utils_Rand(BOOL bReseed)
{
    if (bReseed) {
        std::srand(ZRT_GetTimeTick());
    }
    return std::rand();
}

BOOL Utils_ReplaceBlackSlash(char* pPath, DWORD dwSize, BOOL bTrailing)
{
    if (!pPath || dwSize < 2 || pPath[dwSize - 1] != '\0') {
        return FALSE;
    }
    const size_t length = std::strlen(pPath);
    std::replace(pPath, pPath + length, '\\', '/');
    if (bTrailing && !EndsWith({pPath, length}, "/") && length + 2 <= dwSize) {
        pPath[length] = '/';
        pPath[length + 1] = '\0';
    }
    return TRUE;
}

void g_DomainParse(const char* pInBuf, char* pOutBuf, DWORD dwOutSize)
{
    if (!pInBuf || !pOutBuf) {
        Fail(kErrParameter, "g_DomainParse, Invalid Param, pInBuf[0x%X], pOutBuf[0x%X]", LogPtr(pInBuf),
             LogPtr(pOutBuf));
        return;
    }
    if (IsDomainName(pInBuf)) {
        ResolveName(pInBuf, pOutBuf, dwOutSize);
    } else if (dwOutSize > 0) {
        const size_t length = std::min<size_t>(std::strlen(pInBuf), dwOutSize - 1);
        std::memmove(pOutBuf, pInBuf, length);
        pOutBuf[length] = '\0';
    }
}

}  // namespace Ostrel
