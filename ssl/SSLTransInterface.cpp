#include "ssl/SSLTransInterface.h"

#include <new>
#include <typeinfo>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "ssl/SSLLibraryLock.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

// The class is final, so its type alone decides, without the search of a dynamic_cast.
CSSLTrans* AsSession(CSSLTransInterface* pSSLTrans)
{
    return pSSLTrans && typeid(*pSSLTrans) == typeid(CSSLTrans) ? static_cast<CSSLTrans*>(pSSLTrans) : nullptr;
}

// A role's context, once made, serves every later session of the role until the process ends, so only the first
// session of a role waits for the lock. What a connection needs beyond it comes with the connection.
BOOL PrepareRole(const char* pOperation, BOOL bServerLink, DWORD dwSSLVersion)
{
    if (GetCoreGlobalCtrl()->CanLockSSL() && CSSLTrans::ReuseSharedCtx(bServerLink, dwSSLVersion)) {
        return TRUE;
    }
    const CSSLLibraryLock lock;
    if (!lock) {
        return Fail(kErrResource, "%s, SSLLock Failed", pOperation);
    }
    if (!CSSLTrans::CreateSSLTrans(bServerLink, dwSSLVersion)) {
        LogError("%s, CreateSSLTrans Failed, dwSSLVersion[%d]", pOperation, dwSSLVersion);
        return FALSE;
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
    if (pSession->SSLTrans_GetSSL()) {
        pSession->SSLTrans_free();
    }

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

BOOL Interim_WriteSSLCloseNotify(CSSLTransInterface* pSSLTrans)
{
    CSSLTrans* pSession = AsSession(pSSLTrans);
    return pSession && pSession->WriteCloseNotify();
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
