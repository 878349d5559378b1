/*
 * Supplies small system services on Windows: debugger output, the last error, random bytes, UUIDs,
 * the processor count and heap compaction. The functions share no state of their own and can be
 * called in any order.
 */
#include "runtime/Base.h"

#include <cstring>

#include "runtime/Platform.h"
#include "runtime/win32/System.h"

// These build on windows.h.
#include <rpc.h>
#include <wincrypt.h>

using namespace Runtime;

void Runtime::WriteToDebugger(const char* pText)
{
    OutputDebugStringA(pText);
}

uint32_t ZRT_GetSystemLastError()
{
    return GetLastError();
}

void ZRT_SetSystemLastError(uint32_t dwError)
{
    SetLastError(dwError);
}

// Windows has no fork, so the routine is dropped and never called.
void Runtime::CallInForkedChild(void (*)()) {}

int32_t ZRT_RandBytes(void* pBuffer, uint32_t dwSize)
{
    // Without CRYPT_VERIFYCONTEXT the call needs a key container, which most accounts lack.
    HCRYPTPROV hProvider = 0;
    if (!CryptAcquireContextA(&hProvider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        return -1;
    }
    const BOOL bGenerated = CryptGenRandom(hProvider, dwSize, static_cast<BYTE*>(pBuffer));
    const CSystemErrorKeeper keeper;
    CryptReleaseContext(hProvider, 0);
    return ResultOf(bGenerated);
}

int32_t ZRT_UuidCreate(ZRT_UUID_T* pUuid)
{
    static_assert(sizeof(ZRT_UUID_T) == sizeof(UUID));
    UUID uuid;
    // UuidCreate can also report a UUID that is unique only on this computer; that counts as a
    // failure here, and the caller's record stays untouched.
    if (!pUuid || UuidCreate(&uuid) != RPC_S_OK) {
        return -1;
    }
    std::memcpy(pUuid, &uuid, sizeof uuid);
    return 0;
}

uint32_t ZRT_GetProcessorCount()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

void ZRT_ReleaseFreeHeap()
{
    HeapCompact(GetProcessHeap(), 0);
}
