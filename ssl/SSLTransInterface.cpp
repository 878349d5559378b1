#include "ssl/SSLTransInterface.h"

#include <new>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "ssl/SSLLibraryLock.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

CSSLTrans* AsSession(CSSLTransInterface* pSSLTrans)
{
    return dynamic_cast<CSSLTrans*>(pSSLTrans);
}

BOOL PrepareRoleLocked(const char* pOperation, BOOL bServerLink, DWORD dwSSLVersion)
{
    const CSSLLibraryLock lock;
    if (!lock) {
        return Fail(kErrResource, "%s, SSLLock Failed", pOperation);
    }
    if (!CSSLTrans::CreateSSLTrans(bServerLink, dwSSLVersion)) {
        LogError("%s, CreateSSLTrans Failed, dwSSLVersion[%d]", pOperation, dwSSLVersion);
        return FALSE;
    }
    if (!bServerLink) {
        CSSLTrans::SSLTrans_CTX_Load_CA();
    }
    return TRUE;
}

// The CA directory is optional, so its errors must not pass for the creation's. Every client session passes here, so
// the lock is held for no more than needs it.
BOOL PrepareRole(const char* pOperation, BOOL bServerLink, DWORD dwSSLVersion)
{
    const DWORD dwError = CoreBase_GetLastError();
    if (!PrepareRoleLocked(pOperation, bServerLink, dwSSLVersion)) {
        return FALSE;
    }
    if (!bServerLink) {
        CoreBase_SetLastError(dwError);
    }
    return TRUE;
}

CSSLTrans* CreateSession(const char* pOperation, BOOL bServerLink, DWORD dwSSLVersion, BOOL bDTLS)
{
    try {
        return PrepareRole(pOperation, bServerLink, dwSSLVersion) ? new CSSLTrans(bServerLink, bDTLS) : nullptr;
    } catch (const std::bad_alloc&) {
        Fail(kErrResource, "%s, New CSSLTrans exception!!", pOperation);
        return nullptr;
    }
}

}  // namespace

CSSLTransInterface::CSSLTransInterface() = default;
CSSLTransInterface::CSSLTransInterface(const CSSLTransInterface&) = default;
CSSLTransInterface& CSSLTransInterface::operator=(const CSSLTransInterface&) = default;
CSSLTransInterface::~CSSLTransInterface() = default;

CSSLTransInterface* Interim_CreateSSLTransEx(DWORD dwSSLVersion)
{
    if (dwSSLVersion > kSSLVersionTLS12) {
        Fail(kErrParameter, "Interim_CreateSSLTransEx, Invalid dwSSLVersion[%d]", dwSSLVersion);
        return nullptr;
    }
    CSSLTrans* pSSLTrans = CreateSession(__func__, FALSE, dwSSLVersion, FALSE);
    if (pSSLTrans) {
        LogTagged(kLogTagCrypto, "Interim_CreateSSLTransEx, SUCC, pSSLTrans[0x%X], dwSSLVersion[%d]", LogPtr(pSSLTrans),
                  dwSSLVersion);
    }
    return pSSLTrans;
}

CSSLTransInterface* Interim_CreateSSLServerEx(DWORD dwSSLVersion, BOOL bDTLS)
{
    if (dwSSLVersion > kSSLVersionDTLS12) {
        Fail(kErrParameter, "Interim_CreateSSLServerEx, Invalid dwSSLVersion[%d]", dwSSLVersion);
        return nullptr;
    }
    CSSLTrans* pSSLTrans = CreateSession(__func__, TRUE, dwSSLVersion, bDTLS);
    if (pSSLTrans) {
        LogTagged(kLogTagCrypto, "Interim_CreateSSLServerEx, SUCC, pSSLTrans[0x%X], dwSSLVersion[%d]",
                  LogPtr(pSSLTrans), dwSSLVersion);
    }
    return pSSLTrans;
}

void Interim_DestroySSLTrans(CSSLTransInterface* pSSLTrans)
{
    CSSLTrans* pSession = AsSession(pSSLTrans);
    if (!pSession) {
        LogError("Interim_DestroySSLTrans, pSSLTrans == NULL");
        Utils_Assert();
        return;
    }
    // The close notification may wait for a socket, which must not happen under a lock of the whole process.
    pSession->SSLTrans_free();

    const CSSLLibraryLock lock;
    if (!lock) {
        Fail(kErrResource, "Interim_DestroySSLTrans, SSLLock Failed");
    }
    delete pSession;
}

BOOL Interim_SetSSLClientParam(CSSLTransInterface* pSSLTrans, const SSL_TRANS_PARAM* pSSLParam, DWORD dwDataLen)
{
    CSSLTrans* pSession = AsSession(pSSLTrans);
    if (!pSession || !pSSLParam || dwDataLen != sizeof(SSL_TRANS_PARAM)) {
        return Fail(kErrParameter,
                    "Interim_SetSSLClientParam, Invalid Param, pSSLTrans[0x%X], pSSLParam[0x%X], dwDataLen[%d]",
                    LogPtr(pSession), LogPtr(pSSLParam), dwDataLen);
    }
    const CSSLLibraryLock lock;
    if (!lock) {
        return Fail(kErrResource, "Interim_SetSSLClientParam, SSLLock Failed");
    }
    return pSession->SSLInitClientParam(pSSLParam);
}

BOOL Interim_SetSSLServerParam(CSSLTransInterface* pSSLTrans, const SSL_TRANS_PARAM* pSSLParam, DWORD dwDataLen)
{
    CSSLTrans* pSession = AsSession(pSSLTrans);
    if (!pSession || !pSSLParam || dwDataLen != sizeof(SSL_TRANS_PARAM)) {
        LogError("Interim_SetSSLServerParam, Invalid Param, pSSLTrans[0x%X], pSSLParam[0x%X], dwDataLen[%d]",
                 LogPtr(pSession), LogPtr(pSSLParam), dwDataLen);
        return FALSE;
    }
    const CSSLLibraryLock lock;
    if (!lock) {
        return Fail(kErrResource, "Interim_SetSSLServerParam, SSLLock Failed");
    }
    return pSession->IsDTLS() ? pSession->SSLInitDTLSServerParam(pSSLParam)
                              : pSession->SSLInitTLSServerParam(pSSLParam);
}

void Interim_DetachSSLSocket(CSSLTransInterface* pSSLTrans)
{
    if (CSSLTrans* pSession = AsSession(pSSLTrans)) {
        pSession->DetachSocket();
    }
}

BOOL Interim_DrainSSLOutput(CSSLTransInterface* pSSLTrans, std::string& ciphertext)
{
    CSSLTrans* pSession = AsSession(pSSLTrans);
    return !pSession || pSession->DrainOutput(ciphertext);
}

BOOL Interim_HasSSLOutput(CSSLTransInterface* pSSLTrans)
{
    CSSLTrans* pSession = AsSession(pSSLTrans);
    return pSession && pSession->HasOutput();
}

void Interim_SetSSLUserData(CSSLTransInterface* pSSLTrans, void* pUserData)
{
    if (CSSLTrans* pSession = AsSession(pSSLTrans)) {
        pSession->SetUserData(pUserData);
    }
}

void* Interim_GetSSLUserData(const SSL* pSSL)
{
    return CSSLTrans::GetUserData(pSSL);
}

CSSLTransInterface* Interim_GetCryptionIns()
{
    return CSSLTrans::LoadSSLLib() ? GetCoreGlobalCtrl()->GetSSLTransAPI() : nullptr;
}

CSSLTransInterface* CoreBase_CreateSSLTrans()
{
    return GetCoreGlobalCtrl()->IsInit() ? Interim_CreateSSLTransEx(kSSLVersionSSL23) : nullptr;
}

void CoreBase_DestroySSLTrans(CSSLTransInterface* pSSLTrans)
{
    if (GetCoreGlobalCtrl()->IsInit()) {
        Interim_DestroySSLTrans(pSSLTrans);
    }
}

}  // namespace Ostrel
