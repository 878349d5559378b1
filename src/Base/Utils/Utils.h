#pragma once

#include "quarn/types.h"
#include "runtime/Address.h"
#include "runtime/ThreadPool.h"

namespace Ostrel {

// Logs "Utils_Assert!" and returns. For states that must not happen.
void Utils_Assert();

// A pool of up to dwThreadNum threads (256 for 0 or more than that), which start on demand and end after 30 idle
// seconds. Every task runs the routine given at creation; the one given with a post is not used. Destruction waits for
// the running tasks and drops the queued ones.
ZRT_HANDLE Utils_CreateThreadPool(ZRT_THREADPOOLFLEX_WORK fnWork, DWORD dwThreadNum);
BOOL Utils_DestoryThreadPool(ZRT_HANDLE hThreadPool);
BOOL Utils_PostWorkToThreadPool(ZRT_HANDLE hThreadPool, ZRT_THREADPOOLFLEX_WORK fnWork, void* pArgument);

// 0 or -1.
int Utils_MakeAddr(DWORD dwFamily, const char* pAddress, WORD wPort, ZRT_ADDR_T* pOut);

// A dotted IPv4 text in network order; 0 for anything else.
DWORD Utils_IpStrToU32(const char* pText);

// Writes 16 bytes, which are zeros for a text that is no IPv6 address.
void Utils_IPv6StrToBytes(const char* pText, BYTE* pOut);

// Whether the first 16 characters are a dotted IPv4 address, or look like the start of an IPv6 one.
BOOL Utils_CheckIPString(const char* pText);

// The C library's generator, seeded from the tick on request. Not for secrets: those come from ZRT_Rand.
int Utils_Rand(BOOL bReseed);

// Turns every '\' into '/'; with bTrailing it also ends the path with '/' if there is room. FALSE unless the last byte
// of the buffer is NUL.
BOOL Utils_ReplaceBlackSlash(char* pPath, DWORD dwSize, BOOL bTrailing);

// Resolves a text that has a letter and a dot to its first address other than "::1", and copies any other text. The
// two buffers may be one. A failure sets last error 17 and leaves the output as it was.
void g_DomainParse(const char* pInBuf, char* pOutBuf, DWORD dwOutSize);

}  // namespace Ostrel
