// Loads OpenSSL, once for the life of the process, and gives the old series the locks that they need.
#include <atomic>
#include <cstring>

#include "runtime/Module.h"
#include "runtime/Sync.h"
#include "runtime/Thread.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLLibraryLock.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

// Written under the SSL library lock. Setting s_bLoaded publishes the function table.
std::atomic<bool> s_bLoaded{false};
bool s_bLegacyInitialised = false;
void* s_hSSLCom = nullptr;
void* s_hEAYCom = nullptr;
ZRT_MUTEX_T* s_pMutexA = nullptr;
int s_iMutexCount = 0;

void LockingCallback(int iMode, int iLock, const char* /*pFile*/, int /*iLine*/)
{
    constexpr int kLockRequest = 1;
    if (!s_pMutexA) {
        LogError("LockingCallback, s_pMutexA is NULL");
        Utils_Assert();
        return;
    }
    if (iLock < 0 || iLock >= s_iMutexCount) {
        return;
    }
    if (iMode & kLockRequest) {
        ZRT_MutexLock(&s_pMutexA[iLock]);
    } else {
        ZRT_MutexUnlock(&s_pMutexA[iLock]);
    }
}

unsigned long IdCallback()
{
    return ZRT_Thread_GetSelfId();
}

BOOL SSLInitLockArray()
{
    // 1.1.0 and the unlettered 1.1.1 count as legacy, yet lock for themselves and lack this function.
    const int iCount = OpenSSL().SSLTrans_CRYPTO_num_locks(0);
    if (iCount < 0) {
        return FALSE;
    }
    const DWORD dwSize = iCount * sizeof(ZRT_MUTEX_T);
    CoreArrayPtr pArray = NewCoreArray(dwSize);
    if (!pArray) {
        return FALSE;
    }
    std::memset(pArray.get(), 0, dwSize);
    auto* pMutexes = reinterpret_cast<ZRT_MUTEX_T*>(pArray.get());
    for (int i = 0; i < iCount; ++i) {
        if (ZRT_MutexCreate(&pMutexes[i]) != 0) {
            while (i-- > 0) {
                ZRT_MutexDestroy(&pMutexes[i]);
            }
            return FALSE;
        }
    }

    s_pMutexA = reinterpret_cast<ZRT_MUTEX_T*>(pArray.release());
    s_iMutexCount = iCount;
    OpenSSL().SSLTrans_CRYPTO_set_locking_callback(LockingCallback, 0);
    OpenSSL().SSLTrans_CRYPTO_set_id_callback(IdCallback, 0);
    return TRUE;
}

// OpenSSL stays loaded after this library has gone, and must be left nothing that is ours.
void LeaveOpenSSL()
{
    constexpr uint64_t kInitBaseOnly = 0x40000;
    const bool bHostCleanedUp = OpenSSL().SSLTrans_OPENSSL_init_crypto(kInitBaseOnly, nullptr, 1) == 0;
    if (GetCoreGlobalCtrl()->IsInit() || GetCoreGlobalCtrl()->IsReleasing() || bHostCleanedUp) {
        return;
    }
    CSSLTrans::FreeSharedContexts();
    CSSLTrans::FreeFetchedDigests();
    if (s_pMutexA) {
        OpenSSL().SSLTrans_CRYPTO_set_locking_callback(nullptr, 0);
        OpenSSL().SSLTrans_CRYPTO_set_id_callback(nullptr, 0);
    }
}

// The crypto library comes first, so that the SSL library binds to that copy.
BOOL LoadLibraries()
{
    if (!s_hEAYCom) {
        s_hEAYCom = GetCoreGlobalCtrl()->LoadDSo(BASE_DLL_LIBEAY);
    }
    if (!s_hEAYCom) {
        return Fail(kErrLoadCryptoLibrary, "CSSLTrans::LoadSSLLib, Load BASE_DLL_LIBEAY Failed");
    }
    s_hSSLCom = GetCoreGlobalCtrl()->LoadDSo(BASE_DLL_SSLEASY);
    if (!s_hSSLCom) {
        return Fail(kErrLoadSslLibrary, "CSSLTrans::LoadSSLLib, Load BASE_DLL_SSLEASY Failed");
    }

    GetOpenSSLAPI()->LoadAPI(s_hSSLCom, s_hEAYCom);
    if (!OpenSSL().IsAllAPILoaded()) {
        LogDebug("CSSLTrans::LoadSSLLib, Not All Function Loaded");
    }
    if (!OpenSSL().IsLegacy()) {
        // OpenSSL's exit handler would free its state under our threads when a host exits without Fini.
        constexpr uint64_t kInitNoAtExit = 0x80000;
        OpenSSL().SSLTrans_OPENSSL_init_crypto(kInitNoAtExit, nullptr, 0);
        OpenSSL().PrintOpenSSLVersion();
    }
    ZRT_SetUnloadRoutine(LeaveOpenSSL);
    return TRUE;
}

BOOL StartLegacyLibrary()
{
    if (!s_bLegacyInitialised) {
        OpenSSL().SSLTrans_library_init(0);
        s_bLegacyInitialised = true;
        OpenSSL().PrintOpenSSLVersion();
    }
    if (!SSLInitLockArray()) {
        LogError("CSSLTrans::LoadSSLLib, SSLInitLockArray Failed");
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL CSSLTrans::LoadSSLLib()
{
    if (s_bLoaded) {
        return TRUE;
    }
    const CSSLLibraryLock lock;
    if (!lock) {
        return Fail(kErrResource, "CSSLTrans::LoadSSLLib, SSLLock Failed");
    }
    if (!s_bLoaded) {
        s_bLoaded = (s_hSSLCom || LoadLibraries()) && (!OpenSSL().IsLegacy() || StartLegacyLibrary());
    }
    return s_bLoaded;
}

}  // namespace Ostrel
