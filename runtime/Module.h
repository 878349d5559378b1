// Libraries that are loaded at run time.
#pragma once

#include <cstdint>

#include "runtime/Base.h"

// The names under which the platform usually has them.
extern const char ZRT_DEFAULT_SSL_LIBRARY[];
extern const char ZRT_DEFAULT_CRYPTO_LIBRARY[];
extern const char ZRT_DEFAULT_ZLIB_LIBRARY[];
extern const char ZRT_DEFAULT_SQLITE_LIBRARY[];

// Null on failure, and for an empty path or one of ZRT_MAX_PATH characters or more. There is no unloading.
ZRT_HANDLE ZRT_LoadDSo(const char* pPath);

// Null when the symbol is missing or an argument is null.
void* ZRT_GetDsoSym(ZRT_HANDLE hModule, const char* pName);

// ZRT_GetDsoSym into a function pointer; false when the symbol is missing.
template <typename Function>
bool ZRT_ResolveDsoSym(ZRT_HANDLE hModule, const char* pName, Function*& fnOut)
{
    fnOut = reinterpret_cast<Function*>(ZRT_GetDsoSym(hModule, pName));
    return fnOut != nullptr;
}

// A library that the process has loaded already, or null. A null name gives the program itself.
ZRT_HANDLE ZRT_GetLoadedModule(const char* pName);

// The program or library that holds a function or static object, or null.
ZRT_HANDLE ZRT_GetModuleOfAddress(const void* pAddress);

// The absolute path of the module's file, with ZRT_PATH_SEPARATOR. Fails when it does not fit with its terminator.
int32_t ZRT_GetModulePath(ZRT_HANDLE hModule, char* pBuffer, uint32_t dwSize);

// Sets the one routine that runs when the host unloads this library. On Linux it also runs at exit, before the exit
// handlers that were registered earlier and while other threads go on.
void ZRT_SetUnloadRoutine(void (*fnRoutine)());
