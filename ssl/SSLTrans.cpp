/*
 * Manages the life of one TLS or DTLS session and passes settings on to OpenSSL. The constructor
 * picks a context block by role and protocol, SSLTrans_new makes the session from it, and
 * SSLTrans_free ends the session and resets the object for another. Methods with CTX in their name
 * that set something change the shared context, not just this connection, so they belong before
 * SSLTrans_new. Where a session, context or library entry is missing, the wrappers mostly answer a
 * fallback value instead of failing loudly.
 */
#include "ssl/SSLTrans.h"

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLLibraryLock.h"

namespace Ostrel {
namespace {

// The slot of a connection's extra data that OpenSSL leaves to the application.
constexpr int kAppDataIndex = 0;

// The CA directory is optional, so its errors must not pass for the connection's. Needs the SSL library lock.
void TrustCADirectory()
{
    const DWORD dwError = CoreBase_GetLastError();
    CSSLTrans::SSLTrans_CTX_Load_CA();
    CoreBase_SetLastError(dwError);
}

}  // namespace

// Makes no session yet. Members are initialised in the order of their declaration, so m_pCtxBlock
// must be declared before m_pSelfCtx, which reads it.
CSSLTrans::CSSLTrans(BOOL bServerLink, BOOL bDTLS)
    : m_bServer(bServerLink), m_pCtxBlock(&SharedCtx(bServerLink, bDTLS)), m_pSelfCtx(m_pCtxBlock->pCtx), m_bDTLS(bDTLS)
{}

CSSLTrans::~CSSLTrans()
{
    SSLTrans_free();
}

int CSSLTrans::SSLTrans_Reserved()
{
    return 0;
}

BOOL CSSLTrans::SSLTrans_new()
{
    if (!m_pSelfCtx) {
        return Fail(kErrWrongState, "[0x%X]CSSLTrans::SSLTrans_new, m_pSelfCtx == NULL", LogPtr(this));
    }
    // A leftover session is reported as a wrong state, yet the call goes on: the old session is
    // freed and a new one takes its place.
    if (m_pSSL) {
        Fail(kErrWrongState, "[0x%X]CSSLTrans::SSLTrans_new, m_pSSL[0x%X] != NULL", LogPtr(this), LogPtr(m_pSSL));
        SSLTrans_free();
    }

    // SSL_new copies the context's certificate, which another session may be loading.
    const CSSLLibraryLock lock;
    // Clients alone load the CA directory, and only under the lock. Without the lock that step is
    // skipped and the session is still made.
    if (!m_bServer && lock) {
        TrustCADirectory();
    }
    m_pSSL = OpenSSL().SSLTrans_new(m_pSelfCtx, nullptr);
    if (!m_pSSL) {
        return Fail(kErrResource, "[0x%X]CSSLTrans::SSLTrans_new, SSLTrans_new Failed", LogPtr(this));
    }
    // The object may have served an earlier session, so its marks are reset here. The host name is
    // cleared too, so SSLTrans_set_tlsext_host_name has to come after this method.
    m_bHasServerCertificate = m_pCtxBlock->bConfigured;
    m_bVerifiesServer = false;
    m_serverName.clear();
    m_bBroken = false;
    m_bSaidClose = false;
    m_bDetached = false;
    // A new SSL has empty extra data; this puts back the pointer kept in m_pUserData.
    SetUserData(m_pUserData);
    return ConfigureServerConnection();
}

// Can be called repeatedly: without a session it just resets the fields.
BOOL CSSLTrans::SSLTrans_free()
{
    if (m_pSSL) {
        const CSystemErrorKeeper keeper;
        // OpenSSL forbids SSL_shutdown after a fatal error, hence the m_bBroken test. A detached
        // session sends its close alert only if it has a write BIO to take it.
        if (!m_bBroken && (m_pWriteBio || !m_bDetached)) {
            const CSigPipeGuard guard;
            // One call sends the alert and does not wait for the peer's. The result is ignored
            // because the session is freed either way.
            OpenSSL().SSLTrans_shutdown(m_pSSL, -1);
        }
        // SSL_free also releases the BIOs attached to the session, so the two BIO pointers are
        // merely forgotten below. The socket number is dropped without closing the socket.
        OpenSSL().SSLTrans_free(m_pSSL);
        OpenSSL().ClearErrors();
    }
    m_pSSL = nullptr;
    m_pReadBio = nullptr;
    m_pWriteBio = nullptr;
    m_iSocket = ZRT_INVALID_SOCKET;
    m_pDataBuf.reset();
    m_dwDataLen = 0;
    return TRUE;
}

BOOL CSSLTrans::SSLTrans_shutdown()
{
    // Read first, because SSLTrans_free resets m_iSocket and the log line still needs it.
    const ZRT_SOCKET iSocket = m_iSocket;
    const BOOL bResult = SSLTrans_free();
    LogTagged(kLogTagCrypto, "[0x%X]CSSLTrans::SSLTrans_shutdown, m_iSocket[%d], bResult[%d]", LogPtr(this), iSocket,
              bResult);
    return TRUE;
}

void CSSLTrans::DetachSocket()
{
    const std::lock_guard lock(m_mutex);
    m_bDetached = true;
}

// May be called before a session exists: the pointer is kept and SSLTrans_new attaches it.
void CSSLTrans::SetUserData(void* pUserData)
{
    m_pUserData = pUserData;
    if (m_pSSL) {
        OpenSSL().SSLTrans_set_ex_data(m_pSSL, kAppDataIndex, pUserData, 0);
    }
}

// Works from the SSL alone, which suits callbacks that receive nothing else.
void* CSSLTrans::GetUserData(const SSL* pSSL)
{
    return pSSL ? OpenSSL().SSLTrans_get_ex_data(pSSL, kAppDataIndex) : nullptr;
}

bool CSSLTrans::Check(bool bDone, const char* pOperation, const char* pComplaint) const
{
    if (!bDone) {
        LogError("[0x%X]CSSLTrans::%s, %s", LogPtr(this), pOperation, pComplaint);
        OpenSSL().ClearErrors();
    }
    return bDone;
}

SSL* CSSLTrans::SSLTrans_GetSSL()
{
    return m_pSSL;
}

SSL_CTX* CSSLTrans::SSLTrans_GetSSLCtx()
{
    return m_pSelfCtx;
}

BIO* CSSLTrans::SSLTrans_BIO_new(const BIO_METHOD* pMethod)
{
    return pMethod ? OpenSSL().SSLTrans_bio_new(pMethod, nullptr) : nullptr;
}

const BIO_METHOD* CSSLTrans::SSLTrans_BIO_s_mem()
{
    return OpenSSL().SSLTrans_bio_mem(nullptr);
}

// SSL_set_bio takes over both BIOs. With a null pSSL nothing happens and they remain the caller's.
void CSSLTrans::SSLTrans_set_bio(SSL* pSSL, BIO* pReadBio, BIO* pWriteBio)
{
    if (pSSL) {
        OpenSSL().SSLTrans_set_bio(pSSL, pReadBio, pWriteBio);
    }
}

int CSSLTrans::SSLTrans_BIO_read(BIO* pBio, void* pBuf, int iLen)
{
    return OpenSSL().SSLTrans_bio_read(pBio, pBuf, iLen, -1);
}

int CSSLTrans::SSLTrans_BIO_write(BIO* pBio, const void* pData, int iLen)
{
    return OpenSSL().SSLTrans_bio_write(pBio, pData, iLen, -1);
}

BIO* CSSLTrans::SSLTrans_BIO_new_dgram(ZRT_SOCKET fdSocket, int iCloseFlag)
{
    return OpenSSL().SSLTrans_bio_new_dgram(fdSocket, iCloseFlag);
}

// Unlike most OpenSSL calls, this one answers 0 for success. The list holds names with a length
// byte in front: "h2" is the three bytes 02 68 32.
int CSSLTrans::SSLTrans_CTX_set_alpn_protos(const BYTE* pList, DWORD dwLen)
{
    const CSSLLibraryLock lock;  // SSL_new copies the list that this frees
    return m_pSelfCtx ? OpenSSL().SSLTrans_CTX_set_alpn_protos(m_pSelfCtx, pList, dwLen, -1) : -1;
}

int CSSLTrans::SSLTrans_set_alpn_protos(const BYTE* pList, DWORD dwLen)
{
    return m_pSSL ? OpenSSL().SSLTrans_set_alpn_protos(m_pSSL, pList, dwLen, -1) : -1;
}

// The name is remembered even without a session, but the call then answers 0, OpenSSL's value for
// failure. The cast is needed because SSL_ctrl takes a plain void pointer; OpenSSL copies the
// string.
long CSSLTrans::SSLTrans_set_tlsext_host_name(const char* pHost)
{
    constexpr long kNameTypeHost = 0;
    m_serverName = pHost ? pHost : "";
    return SSLTrans_ctrl(kSSLCtrlSetHostName, kNameTypeHost, const_cast<char*>(pHost), 0);
}

// Set on the shared context, so a later call replaces the callback, and pArg must live as long as
// handshakes can use it.
void CSSLTrans::SSLTrans_CTX_set_alpn_select_cb(SSLAlpnSelectCallback fnSelect, void* pArg)
{
    if (m_pSelfCtx) {
        OpenSSL().SSLTrans_CTX_set_alpn_select_cb(m_pSelfCtx, fnSelect, pArg);
    }
}

// Compare the result with kSSLProtocolNegotiated: without a match OpenSSL still sets an output.
// *ppOut points into one of the lists, so they must outlive it.
int CSSLTrans::SSLTrans_select_next_proto(BYTE** ppOut, BYTE* pOutLen, const BYTE* pServerList, DWORD dwServerLen,
                                          const BYTE* pClientList, DWORD dwClientLen)
{
    return OpenSSL().SSLTrans_select_next_proto(ppOut, pOutLen, pServerList, dwServerLen, pClientList, dwClientLen, -1);
}

void CSSLTrans::SSLTrans_get0_alpn_selected(const BYTE** ppData, DWORD* pdwLen)
{
    *ppData = nullptr;
    *pdwLen = 0;
    // The name belongs to the session and has no terminating zero. Length 0 means that nothing was
    // agreed.
    if (m_pSSL) {
        OpenSSL().SSLTrans_get0_alpn_selected(m_pSSL, ppData, pdwLen);
    }
}

// Success is 1 and a missing file name or context gives -1, so test for 1 and not for nonzero. The
// same holds for the private key and verify location calls.
int CSSLTrans::SSLTrans_CTX_use_certificate_file(const char* pFile, int iType)
{
    if (!pFile || !m_pSelfCtx) {
        return -1;
    }
    LogInfo("[0x%X]CSSLTrans::SSLTrans_CTX_use_certificate_file, File[%s]", LogPtr(this), pFile);
    return OpenSSL().SSLTrans_CTX_use_certificate_file(m_pSelfCtx, pFile, iType, -1);
}

int CSSLTrans::SSLTrans_CTX_use_PrivateKey_file(const char* pFile, int iType)
{
    if (!pFile || !m_pSelfCtx) {
        return -1;
    }
    LogInfo("[0x%X]CSSLTrans::SSLTrans_CTX_use_PrivateKey_file, File[%s]", LogPtr(this), pFile);
    return OpenSSL().SSLTrans_CTX_use_PrivateKey_file(m_pSelfCtx, pFile, iType, -1);
}

int CSSLTrans::SSLTrans_CTX_check_private_key()
{
    return m_pSelfCtx ? OpenSSL().SSLTrans_CTX_check_private_key(m_pSelfCtx, -1) : -1;
}

void CSSLTrans::SSLTrans_CTX_set_verify(int iMode, SSLVerifyCallback fnVerify)
{
    if (m_pSelfCtx) {
        OpenSSL().SSLTrans_CTX_set_verify(m_pSelfCtx, iMode, fnVerify);
    }
}

int CSSLTrans::SSLTrans_CTX_load_verify_locations(const char* pPath)
{
    if (!pPath || !m_pSelfCtx) {
        return -1;
    }
    LogInfo("[0x%X]CSSLTrans::SSLTrans_CTX_load_verify_locations, Path[%s]", LogPtr(this), pPath);
    return OpenSSL().SSLTrans_CTX_load_verify_locations(m_pSelfCtx, pPath, nullptr, -1);
}

long CSSLTrans::SSLTrans_CTX_ctrl(int cmd, long larg, void* parg)
{
    return m_pSelfCtx ? OpenSSL().SSLTrans_CTX_ctrl(m_pSelfCtx, cmd, larg, parg, -1) : -1;
}

// The caller chooses the fallback, because the commands differ in what they answer on failure.
long CSSLTrans::SSLTrans_ctrl(int cmd, long larg, void* parg, int iFallback)
{
    return m_pSSL ? OpenSSL().SSLTrans_ctrl(m_pSSL, cmd, larg, parg, iFallback) : iFallback;
}

int CSSLTrans::SSLTrans_set_cipher_list(const char* pList)
{
    if (!pList || !m_pSSL) {
        return 0;
    }
    // 0 means that no cipher in the list was usable. The server's order is switched on whatever
    // the result.
    const int iResult = OpenSSL().SSLTrans_set_cipher_list(m_pSSL, pList, 0);
    OpenSSL().SetOptions(m_pSSL, kSSLOptionServerPreference);
    return iResult;
}

int CSSLTrans::SSLTrans_CTX_set_cipher_list(const char* pList)
{
    if (!pList || !m_pSelfCtx) {
        return 0;
    }
    const int iResult = OpenSSL().SSLTrans_CTX_set_cipher_list(m_pSelfCtx, pList, 0);
    OpenSSL().SetOptions(m_pSelfCtx, kSSLOptionServerPreference);
    return iResult;
}

int CSSLTrans::SSLTrans_CTX_set_default_verify_paths()
{
    return 0;
}

int CSSLTrans::SSLTrans_CTX_set_ecdhparam()
{
    if (m_pSelfCtx) {
        OpenSSL().SetOptions(m_pSelfCtx, 0);
    }
    // Later series choose the curve by themselves. A version of 0, when none was detected, also
    // counts as legacy.
    if (OpenSSL().IsLegacy()) {
        SSLTrans_CTX_ctrl(kSSLCtrlSetEcdhAuto, 1, nullptr);
    }
    return 1;
}

void CSSLTrans::SSLTrans_CTX_set_cookie_generate_cb(SSLCookieGenerateCallback fnGenerate)
{
    if (m_pSelfCtx) {
        OpenSSL().SSLTrans_CTX_set_cookie_generate_cb(m_pSelfCtx, fnGenerate);
    }
}

void CSSLTrans::SSLTrans_CTX_set_cookie_verify_cb(SSLCookieVerifyCallback fnVerify)
{
    if (m_pSelfCtx) {
        OpenSSL().SSLTrans_CTX_set_cookie_verify_cb(m_pSelfCtx, fnVerify);
    }
}

}  // namespace Ostrel
