#pragma once

#include "quarn/types.h"

// The facade's digests and Base64. Any thread may call them; the digests need a running core and load OpenSSL.
namespace Ostrel {

// The room that a digest needs as text: 64 lower-case hex digits and a terminator.
constexpr DWORD kHexDigestSize = 65;

// See Base64_Encode: lines break after 80 characters and no terminator is written. The length, or -1.
int CoreBase_Base64_Encode(const BYTE* pIn, DWORD dwInLen, char* pOut, DWORD dwOutMax);

// SHA-256 as 32 bytes and as text. They give pOut, or null on failure.
BYTE* CoreBase_StrSHA256_Original(const void* pIn, int iInLen, BYTE* pOut);
char* CoreBase_StrSHA256(const void* pIn, DWORD dwInLen, char* pOut);

// SM3 as 32 bytes and as text.
BOOL CoreBase_SM3_Original(const void* pIn, DWORD dwInLen, BYTE* pOut);
BOOL CoreBase_SM3(const void* pIn, DWORD dwInLen, char* pOut);

}  // namespace Ostrel
