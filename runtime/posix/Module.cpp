#include "runtime/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/Strings.h"
#include "runtime/posix/System.h"

using namespace Runtime;

const char ZRT_DEFAULT_SSL_LIBRARY[] = "libssl.so.3";
const char ZRT_DEFAULT_CRYPTO_LIBRARY[] = "libcrypto.so.3";
const char ZRT_DEFAULT_ZLIB_LIBRARY[] = "libz.so.1";
const char ZRT_DEFAULT_SQLITE_LIBRARY[] = "libsqlite3.so.0";

namespace {

// The loader reports in words only; this stands in for them.
ZRT_HANDLE NotFound()
{
    errno = ENOENT;
    return nullptr;
}

// The loader's handle for a module is its link_map.
std::string FileOf(ZRT_HANDLE hModule)
{
    const char* pName = static_cast<const link_map*>(hModule)->l_name;
    if (*pName == '\0') {
        return "/proc/self/exe";
    }
    // A relative name dates from the working directory of the load, which the loader has kept.
    const char* pFileName = std::strrchr(pName, '/');
    std::string origin(PATH_MAX, '\0');
    if (*pName != '/' && pFileName && dlinfo(hModule, RTLD_DI_ORIGIN, origin.data()) == 0) {
        return origin.c_str() + std::string(pFileName);
    }
    return pName;
}

}  // namespace

ZRT_HANDLE ZRT_LoadDSo(const char* pPath)
{
    // An empty path would open the program itself.
    if (!pPath || *pPath == '\0' || strnlen(pPath, ZRT_MAX_PATH) == ZRT_MAX_PATH) {
        return NotFound();
    }
    const ZRT_HANDLE hModule = dlopen(pPath, RTLD_NOW | RTLD_LOCAL);
    if (!hModule) {
        ZRT_OutputDebug("ZRT_LoadDSo, %s", dlerror());
        return NotFound();
    }
    return hModule;
}

void* ZRT_GetDsoSym(ZRT_HANDLE hModule, const char* pName)
{
    void* pSymbol = hModule && pName ? dlsym(hModule, pName) : nullptr;
    return pSymbol ? pSymbol : NotFound();
}

ZRT_HANDLE ZRT_GetLoadedModule(const char* pName)
{
    const ZRT_HANDLE hModule = dlopen(pName, RTLD_LAZY | RTLD_NOLOAD);
    if (!hModule) {
        return NotFound();
    }
    dlclose(hModule);  // looking does not keep it loaded
    return hModule;
}

ZRT_HANDLE ZRT_GetModuleOfAddress(const void* pAddress)
{
    Dl_info info;
    void* pLinkMap = nullptr;
    return dladdr1(pAddress, &info, &pLinkMap, RTLD_DL_LINKMAP) != 0 ? pLinkMap : NotFound();
}

int32_t ZRT_GetModulePath(ZRT_HANDLE hModule, char* pBuffer, uint32_t dwSize)
try {
    if (!hModule || !pBuffer) {
        return ResultOf(EINVAL);
    }
    const std::unique_ptr<char, void (*)(void*)> pPath(realpath(FileOf(hModule).c_str(), nullptr), std::free);
    if (!pPath) {
        return -1;
    }
    if (std::strlen(pPath.get()) >= dwSize) {
        return ResultOf(ENAMETOOLONG);
    }
    ZRT_Strcpy(pBuffer, pPath.get());
    return 0;
} catch (const std::bad_alloc&) {
    return ResultOf(ENOMEM);
}

void ZRT_SetUnloadRoutine(void (*fnRoutine)())
{
    // A destructor, not atexit: under ThreadSanitizer that would call the routine at exit, after it has been unloaded.
    static const struct SUnloadRoutine {
        void (*fnRun)();
        ~SUnloadRoutine() { fnRun(); }
    } s_routine{fnRoutine};
}
