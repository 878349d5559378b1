/*
 * Loads libraries, finds their symbols and tells which module a name or an address belongs to. It
 * also holds a single unload routine, which a later ZRT_SetUnloadRoutine replaces and
 * RunUnloadRoutine calls if one is set.
 */
#include "runtime/Module.h"

#include <algorithm>
#include <cstring>

#include "runtime/Platform.h"
#include "runtime/win32/System.h"

using namespace Runtime;

namespace {

void (*s_fnUnloadRoutine)() = nullptr;

}  // namespace

const char ZRT_DEFAULT_SSL_LIBRARY[] = "ssleay32.dll";
const char ZRT_DEFAULT_CRYPTO_LIBRARY[] = "libeay32.dll";
const char ZRT_DEFAULT_ZLIB_LIBRARY[] = "zlib1.dll";
const char ZRT_DEFAULT_SQLITE_LIBRARY[] = "sqlite3.dll";

ZRT_HANDLE ZRT_LoadDSo(const char* pPath)
{
    const size_t length = pPath ? strnlen(pPath, ZRT_MAX_PATH) : 0;
    // A length of ZRT_MAX_PATH means that no terminator was found within the limit, so the copy
    // below would not fit.
    if (length == 0 || length == ZRT_MAX_PATH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char szPath[ZRT_MAX_PATH];
    std::replace_copy(pPath, pPath + length + 1, szPath, '/', '\\');
    // The altered search path finds the libraries that lie beside this one, as the crypto library does for SSL.
    const HMODULE hModule = LoadLibraryExA(szPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The second attempt uses the system's normal search order.
    return hModule ? hModule : LoadLibraryA(szPath);
}

void* ZRT_GetDsoSym(ZRT_HANDLE hModule, const char* pName)
{
    return hModule && pName ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(hModule), pName)) : nullptr;
}

ZRT_HANDLE ZRT_GetLoadedModule(const char* pName)
{
    // This adds no reference, so the result must not be freed as a loaded library is.
    return GetModuleHandleA(pName);
}

ZRT_HANDLE ZRT_GetModuleOfAddress(const void* pAddress)
{
    MEMORY_BASIC_INFORMATION region;
    // For memory mapped from an executable image, the base of the allocation is the module's
    // handle.
    const bool bInModule = VirtualQuery(pAddress, &region, sizeof region) != 0 && region.Type == MEM_IMAGE;
    return bInModule ? region.AllocationBase : nullptr;
}

int32_t ZRT_GetModulePath(ZRT_HANDLE hModule, char* pBuffer, uint32_t dwSize)
{
    if (!hModule || !pBuffer) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    const DWORD dwLength = GetModuleFileNameA(static_cast<HMODULE>(hModule), pBuffer, dwSize);
    // A path that is cut short returns the full buffer size, so a result of 260 for a buffer of
    // 260 is a failure.
    return ResultOf(dwLength != 0 && dwLength < dwSize);
}

void ZRT_SetUnloadRoutine(void (*fnRoutine)())
{
    s_fnUnloadRoutine = fnRoutine;
}

void Runtime::RunUnloadRoutine()
{
    if (s_fnUnloadRoutine) {
        s_fnUnloadRoutine();
    }
}
