#include "runtime/Address.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "runtime/Ascii.h"
#include "runtime/SocketApi.h"

using namespace Runtime;

namespace {

constexpr size_t kWords = 8;
constexpr size_t kMaxGroups = 10;
constexpr size_t kMaxIPv6Input = 255;

using Words = std::array<uint16_t, kWords>;

// The whole text as one number.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int iBase)
{
    Number value = 0;
    const char* pEnd = text.data() + text.size();
    const auto result = std::from_chars(text.data(), pEnd, value, iBase);
    if (result.ec != std::errc() || result.ptr != pEnd) {
        return std::nullopt;
    }
    return value;
}

// Takes the text up to the next separator, and the separator with it.
std::string_view TakeField(std::string_view& text, char separator)
{
    const std::string_view field = text.substr(0, text.find(separator));
    text.remove_prefix(std::min(field.size() + 1, text.size()));
    return field;
}

std::optional<uint32_t> ParseDotted(std::string_view text)
{
    if (text.size() > 15 || std::count(text.begin(), text.end(), '.') != 3) {
        return std::nullopt;
    }
    uint32_t dwAddress = 0;
    for (int i = 0; i < 4; ++i) {
        const auto part = ParseNumber<uint8_t>(TakeField(text, '.'), 10);
        if (!part) {
            return std::nullopt;
        }
        dwAddress = dwAddress << 8 | *part;
    }
    return dwAddress;
}

// Appends the word of a hexadecimal group, or the two of a dotted one.
bool AppendGroup(std::string_view group, Words& words, size_t& count)
{
    if (group.size() <= 4) {
        const auto word = ParseNumber<uint16_t>(group, 16);
        if (!word || count == kWords) {
            return false;
        }
        words[count++] = *word;
        return true;
    }
    const auto dotted = ParseDotted(group);
    if (!dotted || count + 2 > kWords) {
        return false;
    }
    words[count++] = static_cast<uint16_t>(*dotted >> 16);
    words[count++] = static_cast<uint16_t>(*dotted);
    return true;
}

std::optional<Words> ParseGroups(std::string_view text)
{
    const size_t groups = std::count(text.begin(), text.end(), ':') + 1;
    if (groups > kMaxGroups) {
        return std::nullopt;
    }
    Words words{};
    size_t count = 0;
    size_t gap = SIZE_MAX;
    for (size_t i = 0; i < groups; ++i) {
        const std::string_view group = TakeField(text, ':');
        if (!group.empty()) {
            if (!AppendGroup(group, words, count)) {
                return std::nullopt;
            }
        } else if (i != 0 && i != groups - 1) {
            if (gap != SIZE_MAX) {
                return std::nullopt;
            }
            gap = count;
        }
    }
    if (count < kWords) {
        if (gap == SIZE_MAX) {
            return std::nullopt;
        }
        std::rotate(words.begin() + gap, words.begin() + count, words.end());
    }
    return words;
}

bool ParseIPv6(const char* pText, uint8_t* pBytes)
{
    char szCompact[kMaxIPv6Input];
    const char* pEnd = std::remove_copy_if(pText, pText + strnlen(pText, kMaxIPv6Input), szCompact, IsSpace);
    const auto words = ParseGroups(std::string_view(szCompact, pEnd - szCompact));
    if (!words) {
        return false;
    }
    for (const uint16_t word : *words) {
        *pBytes++ = static_cast<uint8_t>(word >> 8);
        *pBytes++ = static_cast<uint8_t>(word);
    }
    return true;
}

void FormatDotted(const char* pPrefix, const uint8_t* pBytes, char* pText)
{
    std::snprintf(pText, ZRT_ADDR_STRING_LEN, "%s%u.%u.%u.%u", pPrefix, pBytes[0], pBytes[1], pBytes[2], pBytes[3]);
}

struct ZERO_RUN {
    size_t begin = kWords;
    size_t end = kWords;
};

// The first of the longest runs of two or more zero words; empty and past the end when there is none.
ZERO_RUN FindZeroRun(const Words& words)
{
    ZERO_RUN best;
    for (size_t begin = 0, end = 0; begin < kWords; begin = end + 1) {
        for (end = begin; end < kWords && words[end] == 0;) {
            ++end;
        }
        if (end - begin >= 2 && end - begin > best.end - best.begin) {
            best = {begin, end};
        }
    }
    return best;
}

char* FormatWords(const Words& words, size_t begin, size_t end, char* pText)
{
    for (size_t i = begin; i < end; ++i) {
        if (i != begin) {
            *pText++ = ':';
        }
        pText = std::to_chars(pText, pText + 4, words[i], 16).ptr;
    }
    return pText;
}

void FormatIPv6(const uint8_t* pBytes, char* pText)
{
    Words words;
    for (size_t i = 0; i < kWords; ++i) {
        words[i] = static_cast<uint16_t>(pBytes[2 * i] << 8 | pBytes[2 * i + 1]);
    }
    const ZERO_RUN run = FindZeroRun(words);
    if (run.begin == 0 && (run.end == 6 || (run.end == 5 && words[5] == 0xFFFF))) {
        FormatDotted(run.end == 6 ? "::" : "::ffff:", pBytes + 12, pText);
        return;
    }
    pText = FormatWords(words, 0, run.begin, pText);
    if (run.begin != run.end) {
        pText = FormatWords(words, run.end, kWords, std::fill_n(pText, 2, ':'));
    }
    *pText = '\0';
}

ZRT_ADDR_T AnyAddress(int32_t iFamily, uint16_t wPort)
{
    ZRT_ADDR_T addr{};
    addr.wFamily = static_cast<uint16_t>(iFamily);
    addr.wPort = ZRT_Htons(wPort);
    return addr;
}

}  // namespace

int32_t ZRT_MakeAddrByString(int32_t iFamily, const char* pText, uint16_t wPort, ZRT_ADDR_T* pOut)
{
    if (!pOut) {
        return -1;
    }
    *pOut = {};
    if (iFamily != ZRT_AF_INET && iFamily != ZRT_AF_INET6) {
        return -1;
    }
    ZRT_ADDR_T addr = AnyAddress(iFamily, wPort);
    if (pText && *pText) {
        if (iFamily == ZRT_AF_INET) {
            addr.dwIPv4 = inet_addr(pText);
        }
        if (iFamily == ZRT_AF_INET ? addr.dwIPv4 == INADDR_NONE : !ParseIPv6(pText, addr.byIPv6)) {
            return -1;
        }
    }
    *pOut = addr;
    return 0;
}

int32_t ZRT_MakeAddrByIPv6(const uint8_t* pAddress, uint16_t wPort, ZRT_ADDR_T* pOut)
{
    if (!pAddress || !pOut) {
        return -1;
    }
    ZRT_ADDR_T addr = AnyAddress(ZRT_AF_INET6, wPort);
    std::memcpy(addr.byIPv6, pAddress, sizeof addr.byIPv6);
    *pOut = addr;
    return 0;
}

int32_t ZRT_GetAddrType(const ZRT_ADDR_T* pAddr)
{
    return pAddr ? pAddr->wFamily : -1;
}

const char* ZRT_GetAddrString(const ZRT_ADDR_T* pAddr)
{
    // It often stands beside ZRT_GetSystemLastError in one log call, and MinGW allocates thread_local data on demand.
    const CSystemErrorKeeper keeper;
    thread_local char szText[ZRT_ADDR_STRING_LEN];
    return ZRT_GetAddrStringEx(pAddr, szText, sizeof szText);
}

const char* ZRT_GetAddrStringEx(const ZRT_ADDR_T* pAddr, char* pBuffer, uint32_t dwSize)
{
    char szText[ZRT_ADDR_STRING_LEN];
    switch (ZRT_GetAddrType(pAddr)) {
    case ZRT_AF_INET:
        FormatDotted("", reinterpret_cast<const uint8_t*>(&pAddr->dwIPv4), szText);
        break;
    case ZRT_AF_INET6:
        FormatIPv6(pAddr->byIPv6, szText);
        break;
    default:
        return nullptr;
    }
    const size_t size = std::strlen(szText) + 1;
    if (!pBuffer || size > dwSize) {
        return nullptr;
    }
    std::memcpy(pBuffer, szText, size);
    return pBuffer;
}

uint16_t ZRT_GetAddrPort(const ZRT_ADDR_T* pAddr)
{
    return pAddr ? ZRT_Ntohs(pAddr->wPort) : 0;
}

int32_t ZRT_GetAddrIPv4(const ZRT_ADDR_T* pAddr, uint32_t* pOut)
{
    if (!pOut || ZRT_GetAddrType(pAddr) != ZRT_AF_INET) {
        return -1;
    }
    *pOut = pAddr->dwIPv4;
    return 0;
}

int32_t ZRT_GetAddrIPv6(const ZRT_ADDR_T* pAddr, uint8_t* pOut)
{
    if (!pAddr || !pOut || pAddr->wFamily == ZRT_AF_INET) {
        return -1;
    }
    std::memcpy(pOut, pAddr->byIPv6, sizeof pAddr->byIPv6);
    return 0;
}

uint16_t ZRT_Htons(uint16_t wValue)
{
    return htons(wValue);
}

uint16_t ZRT_Ntohs(uint16_t wValue)
{
    return ntohs(wValue);
}

uint32_t ZRT_Htonl(uint32_t dwValue)
{
    return htonl(dwValue);
}

uint32_t ZRT_Ntohl(uint32_t dwValue)
{
    return ntohl(dwValue);
}

// The record is laid out as the system's two address types; only the number of the IPv6 family differs.
static_assert(sizeof(ZRT_ADDR_T) == sizeof(sockaddr_in6));
static_assert(offsetof(ZRT_ADDR_T, dwIPv4) == offsetof(sockaddr_in, sin_addr));
static_assert(offsetof(ZRT_ADDR_T, byIPv6) == offsetof(sockaddr_in6, sin6_addr));

int32_t ZRT_AddrToNative(const ZRT_ADDR_T* pAddr, ZRT_NATIVE_ADDR_T* pOut)
{
    if (!pAddr || !pOut) {
        return -1;
    }
    ZRT_ADDR_T addr = *pAddr;
    addr.wFamily = static_cast<uint16_t>(ToNativeFamily(addr.wFamily));
    *pOut = {};
    std::memcpy(pOut, &addr, sizeof addr);
    return pAddr->wFamily == ZRT_AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

int32_t ZRT_AddrFromNative(const ZRT_NATIVE_ADDR_T* pNative, ZRT_ADDR_T* pOut)
{
    if (!pNative || !pOut) {
        return -1;
    }
    ZRT_ADDR_T addr;
    std::memcpy(&addr, pNative, sizeof addr);
    if (addr.wFamily == AF_INET) {
        *pOut = {ZRT_AF_INET, addr.wPort, addr.dwIPv4, {}, 0};
    } else if (addr.wFamily == AF_INET6) {
        *pOut = addr;
        pOut->wFamily = ZRT_AF_INET6;
    } else {
        *pOut = {};
        return -1;
    }
    return 0;
}
