#pragma once

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "runtime/ThreadPool.h"
#include "src/Base/GlobalCtrl/LibraryTypes.h"

// The facade through which the upper layers reach the core. Any thread may call it. A function marked "needs the core"
// fails with last error 3 before the first CoreBase_Init and from the start of the last CoreBase_Fini. The calls for
// logs and timers are in CoreBaseLog.h and CoreBaseTimer.h; those for digests and links are with their layers.
namespace Ostrel {

// Reference-counted.
BOOL CoreBase_Init();
void CoreBase_Fini();

DWORD CoreBase_GetLastError();
void CoreBase_SetLastError(DWORD dwError);
DWORD CoreBase_GetSysLastError();
void CoreBase_Assert();

// Heap memory, for buffers that pass between layers. Null with last error 41; a size of 0 gives a valid block.
void* CoreBase_NewArray(DWORD dwSize);
void CoreBase_DelArray(void* pMemory);

// Runs of 32 KB chunks (type 0) or 2 MB chunks (type 1), valid until the last CoreBase_Fini at most. Need the core.
void* CoreBase_NewBlockMemory(DWORD dwSize, DWORD dwType);
void CoreBase_DelBlockMemory(void* pMemory);

void CoreBase_AddLogTag(DWORD dwTag);
void CoreBase_ClearLogTag();

// From the local code page, up to the first NUL. The output, which may be the input, is zero-filled behind the result
// and so is terminated only if there is room. pOutLen may be null. Error 43 when the result does not fit.
BOOL CoreBase_A2UTF8(const char* pIn, DWORD dwInSize, char* pOut, DWORD dwOutSize, DWORD* pOutLen);

// Writes 2 * iCount characters and a terminator; nothing at all for a count of 0.
void CoreBase_BinToHexStr(const void* pBytes, int iCount, BOOL bUpperCase, char* pOut);

// Utils_ReplaceBlackSlash, and g_DomainParse, which needs the core.
BOOL CoreBase_ReplaceBlackSlash(char* pPath, DWORD dwSize, BOOL bTrailing);
void CoreBase_DomainParse(const char* pName, char* pOut, DWORD dwOutSize);

// Sends in pieces of up to 64 KB until all is sent, the socket fails or the time (milliseconds, -1 for no limit) is up.
// Returns the bytes sent, or -1.
int CoreBase_SplittingSendWithTimeout(ZRT_SOCKET iSockFd, const void* pBuf, int iBufLen, int iTimeout);

// The same for buffers that follow one another, as if they were joined; no piece spans two buffers. Many pieces go to
// the system in one call, and a call that takes only part of them is followed by the rest from the next byte on.
int CoreBase_SplittingSendGatheredWithTimeout(ZRT_SOCKET iSockFd, const ZRT_SEND_BUF_T* pBufs, DWORD dwCount,
                                              int iTimeout);

// Needs the core.
BOOL CoreBase_GetNagleMode(DWORD* pMode);

// The Utils_ thread pools. These need the core.
ZRT_HANDLE CoreBase_CreateThreadPool(ZRT_THREADPOOLFLEX_WORK fnWork, DWORD dwThreadNum);
BOOL CoreBase_DestroyThreadPool(ZRT_HANDLE hThreadPool);
BOOL CoreBase_PostWorkToThreadPool(ZRT_HANDLE hThreadPool, ZRT_THREADPOOLFLEX_WORK fnWork, void* pArgument);

// The BASE_DLL libraries. A path holds until the last CoreBase_Fini. Loading gives the module's handle, or null.
BOOL CoreBase_SetDllPath(DWORD dwDll, const char* pPath);
ZRT_HANDLE CoreBase_LoadDSo(DWORD dwDll);

}  // namespace Ostrel
