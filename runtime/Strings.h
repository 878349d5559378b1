// NUL-terminated texts. Bytes compare as unsigned, and case and white space are ASCII's whatever the host's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Only radix 10 is signed. Null for a null buffer or a radix outside 2 to 36. Radix 2 needs 34 bytes.
char* ZRT_Itoa(char* pBuffer, int32_t iValue, int32_t iRadix);

// These skip white space and a sign, and stop at the first non-digit; no digits, or a null text, give 0. On overflow
// ZRT_Atoi64 gives -1 and the other two saturate. ZRT_Strtol takes the bases 2 to 16 and never writes *ppEnd.
int32_t ZRT_Atoi32(const char* pText);
int64_t ZRT_Atoi64(const char* pText);
int32_t ZRT_Strtol(const char* pText, char** ppEnd, int32_t iBase);

char* ZRT_Strcpy(char* pDest, const char* pSource);

// Pads with zeros, and writes no terminator when the source fills dwCount.
char* ZRT_Strncpy(char* pDest, const char* pSource, uint32_t dwCount);

// The difference of the first bytes that differ. A negative count compares one character.
int32_t ZRT_Strcmp(const char* pLeft, const char* pRight);
int32_t ZRT_Strncmp(const char* pLeft, const char* pRight, uint32_t dwCount);
int32_t ZRT_Strcasecmp(const char* pLeft, const char* pRight);
int32_t ZRT_Strncasecmp(const char* pLeft, const char* pRight, int32_t iCount);

// Never finds the terminator.
const char* ZRT_Strchr(const char* pText, char c);

// An empty needle gives pText. ZRT_Strnstr reads at most iCount characters of the text.
const char* ZRT_Strnstr(const char* pText, const char* pNeedle, int32_t iCount);
const char* ZRT_Strcasestr(const char* pText, const char* pNeedle);

void* ZRT_ZeroMemory(void* pBuffer, int32_t iLength);

// From the system's code page, which on Linux is taken to be UTF-8 already. Empty for null and on failure.
std::string ZRT_AnsiToUtf8(const char* pText);

enum class ZRT_CONVERT_RESULT { Ok, NoMemory, ToWideFailed, MeasureFailed, ToUtf8Failed };

// The same conversion for callers that report which step failed.
ZRT_CONVERT_RESULT ZRT_AnsiToUtf8Ex(std::string_view text, std::string& utf8);
