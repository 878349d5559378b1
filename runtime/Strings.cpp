/*
 * Converts between integers and text, and compares, copies and searches C strings. The parsers
 * share SkipSign, which moves the pointer past the sign, and ReadDigits, which reports overflow as
 * an empty optional so that each caller picks its own substitute. The comparisons and the
 * case-blind search all run through Compare, which differs between them only in its count and in
 * the function that maps a character to a number. No state is kept between calls.
 */
#include "runtime/Strings.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

#include "runtime/Ascii.h"

using namespace Runtime;

namespace {

// The longest text is 32 binary digits of a 32-bit value; the terminator is written only to the
// caller's buffer.
constexpr size_t kMaxItoaText = 32;

// Skips white space and a sign; returns whether the sign was a minus.
bool SkipSign(const char*& pText)
{
    while (IsSpace(*pText)) {
        ++pText;
    }
    const bool bNegative = *pText == '-';
    if (bNegative || *pText == '+') {
        ++pText;
    }
    return bNegative;
}

// The digits at the start of the text as a value of that sign: 0 without digits, nothing when it does not fit.
template <typename Integer>
std::optional<Integer> ReadDigits(const char* pText, int iBase, bool bNegative)
{
    // Only the run of digits is measured: the text may be the start of a long message.
    const size_t length = std::strspn(pText, iBase > 10 ? "0123456789abcdefABCDEF" : "0123456789");
    uint64_t u64Magnitude = 0;
    const auto result = std::from_chars(pText, pText + length, u64Magnitude, iBase);
    // A negative value may reach one further: for int32_t, 2147483648 fits after a minus but not
    // without it.
    const uint64_t u64Limit = static_cast<uint64_t>(std::numeric_limits<Integer>::max()) + (bNegative ? 1 : 0);
    if (result.ec == std::errc::result_out_of_range || u64Magnitude > u64Limit) {
        return std::nullopt;
    }
    // Negating while still unsigned avoids signed overflow at the minimum: 0 - 2147483648 narrows
    // to INT32_MIN.
    return static_cast<Integer>(bNegative ? 0 - u64Magnitude : u64Magnitude);
}

int AsUnsigned(char c)
{
    return static_cast<unsigned char>(c);
}

int32_t Compare(const char* pLeft, const char* pRight, size_t count, int (*fnValue)(char))
{
    for (size_t i = 0; i < count; ++i) {
        const int iDifference = fnValue(pLeft[i]) - fnValue(pRight[i]);
        // A terminator on the right alone already shows as a difference, so testing the left one
        // suffices to keep both reads within their texts.
        if (iDifference != 0 || pLeft[i] == '\0') {
            return iDifference;
        }
    }
    return 0;
}

}  // namespace

char* ZRT_Itoa(char* pBuffer, int32_t iValue, int32_t iRadix)
{
    if (!pBuffer || iRadix < 2 || iRadix > 36) {
        return nullptr;
    }
    char szText[kMaxItoaText];
    // Widening through uint32_t makes other radixes show the bit pattern: -1 in radix 16 gives
    // "ffffffff", in radix 10 "-1".
    const int64_t i64Value = iRadix == 10 ? int64_t{iValue} : int64_t{static_cast<uint32_t>(iValue)};
    char* pEnd = std::to_chars(szText, szText + sizeof szText, i64Value, iRadix).ptr;
    *std::copy(szText, pEnd, pBuffer) = '\0';
    return pBuffer;
}

int32_t ZRT_Atoi32(const char* pText)
{
    return ZRT_Strtol(pText, nullptr, 10);
}

int64_t ZRT_Atoi64(const char* pText)
{
    if (!pText) {
        return 0;
    }
    const bool bNegative = SkipSign(pText);
    return ReadDigits<int64_t>(pText, 10, bNegative).value_or(-1);
}

int32_t ZRT_Strtol(const char* pText, char** /*ppEnd*/, int32_t iBase)
{
    if (!pText || iBase < 2 || iBase > 16) {
        return 0;
    }
    const bool bNegative = SkipSign(pText);
    // Reading pText[1] is in bounds because pText[0] is not the terminator. A bare "0x" leaves no
    // digits and gives 0.
    if (iBase == 16 && pText[0] == '0' && ToLower(pText[1]) == 'x') {
        pText += 2;
    }
    return ReadDigits<int32_t>(pText, iBase, bNegative).value_or(bNegative ? INT32_MIN : INT32_MAX);
}

char* ZRT_Strcpy(char* pDest, const char* pSource)
{
    // The length is taken before anything moves, and memmove allows the two ranges to overlap.
    return static_cast<char*>(std::memmove(pDest, pSource, std::strlen(pSource) + 1));
}

char* ZRT_Strncpy(char* pDest, const char* pSource, uint32_t dwCount)
{
    if (dwCount != 0) {
        const size_t length = strnlen(pSource, dwCount);
        std::memmove(pDest, pSource, length);
        std::memset(pDest + length, 0, dwCount - length);
    }
    return pDest;
}

int32_t ZRT_Strcmp(const char* pLeft, const char* pRight)
{
    return Compare(pLeft, pRight, SIZE_MAX, AsUnsigned);
}

int32_t ZRT_Strncmp(const char* pLeft, const char* pRight, uint32_t dwCount)
{
    return Compare(pLeft, pRight, dwCount, AsUnsigned);
}

int32_t ZRT_Strcasecmp(const char* pLeft, const char* pRight)
{
    return Compare(pLeft, pRight, SIZE_MAX, ToLower);
}

int32_t ZRT_Strncasecmp(const char* pLeft, const char* pRight, int32_t iCount)
{
    return Compare(pLeft, pRight, iCount < 0 ? 1 : iCount, ToLower);
}

const char* ZRT_Strchr(const char* pText, char c)
{
    return pText && c != '\0' ? std::strchr(pText, c) : nullptr;
}

const char* ZRT_Strnstr(const char* pText, const char* pNeedle, int32_t iCount)
{
    if (!pText || !pNeedle) {
        return nullptr;
    }
    // The view ends at the terminator or at iCount, so a match must lie wholly inside; a negative
    // count searches an empty text.
    const size_t position = std::string_view(pText, strnlen(pText, std::max(iCount, 0))).find(pNeedle);
    return position == std::string_view::npos ? nullptr : pText + position;
}

const char* ZRT_Strcasestr(const char* pText, const char* pNeedle)
{
    if (!pText || !pNeedle) {
        return nullptr;
    }
    const size_t needleLength = std::strlen(pNeedle);
    // The terminator's position is tried too, so an empty needle matches even in an empty text.
    do {
        if (Compare(pText, pNeedle, needleLength, ToLower) == 0) {
            return pText;
        }
    } while (*pText++ != '\0');
    return nullptr;
}

void* ZRT_ZeroMemory(void* pBuffer, int32_t iLength)
{
    return pBuffer && iLength > 0 ? std::memset(pBuffer, 0, iLength) : pBuffer;
}

std::string ZRT_AnsiToUtf8(const char* pText)
{
    std::string utf8;
    if (!pText || ZRT_AnsiToUtf8Ex(pText, utf8) != ZRT_CONVERT_RESULT::Ok) {
        return {};
    }
    return utf8;
}
