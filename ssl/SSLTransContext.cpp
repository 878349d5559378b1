// The three shared contexts and the certificates that go into them.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/File.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/ScopeExit.h"
#include "src/Base/Utils/Text.h"
#include "ssl/Certificates.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLLibraryLock.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

// With the first flag alone, a server would ask for a certificate but still accept a client that
// sends none. A client ignores the second flag, so the value serves both sides.
constexpr int kVerifyRequired = kSSLVerifyPeer | kSSLVerifyFailIfNoPeerCert;
constexpr int kClientVerifyDepth = 1;
// Counts the terminating null, so a path that is to fit must be shorter than this. It bounds the
// directory setting and also each file path built from it.
constexpr size_t kCAPathSize = sizeof(SSL_LOCAL_CFG::szCAPath);

// One context for each role, whatever the protocol version. SharedCtx picks among them, and
// SSLCtxInit fills each at its first use.
SSL_SHARED_CTX s_clientCtx;
SSL_SHARED_CTX s_tlsServerCtx;
SSL_SHARED_CTX s_dtlsServerCtx;
bool s_bCADirectoryLoaded = false;
// The count of changes to the SSL setting when it was last found without a directory; nothing before.
std::optional<DWORD> s_dwCAPathMissingAt;

struct Method {
    const char* pName;  // null for an unknown version
    // Null beside a name means a known version for which the library gave no method; SSLCtxInit
    // logs the two cases differently.
    const SSL_METHOD* pMethod;
};

// 1.1.0 and the unlettered 1.1.1 count as legacy, yet have the flexible method under its new name only.
Method ClientMethod(const COpenSSLAPI& api, DWORD dwSSLVersion)
{
    switch (dwSSLVersion) {
    case kSSLVersionSSL23:
        // The inner call runs first and its result is handed to the outer one, so a library with
        // the flexible method under the new name only still has something to offer.
        return {"SSLv23_client_method", api.SSLTrans_v23_client_method(api.SSLTrans_client_method(nullptr))};
    case kSSLVersionSSL2:
        return {"SSLv2_client_method", api.SSLTrans_v2_client_method(nullptr)};
    case kSSLVersionSSL3:
        return {"SSLv3_client_method", api.SSLTrans_v3_client_method(nullptr)};
    case kSSLVersionTLS10:
        return {"TLSv1_client_method", api.SSLTrans_TLSv1_client_method(nullptr)};
    case kSSLVersionTLS11:
        return {"TLSv1_1_client_method", api.SSLTrans_TLSv1_1_client_method(nullptr)};
    case kSSLVersionTLS12:
        return {"TLSv1_2_client_method", api.SSLTrans_TLSv1_2_client_method(nullptr)};
    case kSSLVersionAnyTLS:
        return {"TLS_client_method", api.SSLTrans_client_method(nullptr)};
    default:
        // The DTLS versions end here too: there is a method for DTLS servers but none for clients.
        return {};
    }
}

Method ServerMethod(const COpenSSLAPI& api, DWORD dwSSLVersion)
{
    switch (dwSSLVersion) {
    case kSSLVersionSSL23:
        return {"SSLv23_server_method", api.SSLTrans_v23_server_method(api.SSLTrans_server_method(nullptr))};
    case kSSLVersionSSL2:
        return {"SSLv2_server_method", api.SSLTrans_v2_server_method(nullptr)};
    case kSSLVersionSSL3:
        return {"SSLv3_server_method", api.SSLTrans_v3_server_method(nullptr)};
    case kSSLVersionTLS10:
        return {"TLSv1_server_method", api.SSLTrans_TLSv1_server_method(nullptr)};
    case kSSLVersionTLS11:
        return {"TLSv1_1_server_method", api.SSLTrans_TLSv1_1_server_method(nullptr)};
    case kSSLVersionTLS12:
        return {"TLSv1_2_server_method", api.SSLTrans_TLSv1_2_server_method(nullptr)};
    case kSSLVersionAnyTLS:
        return {"TLS_server_method", api.SSLTrans_server_method(nullptr)};
    case kSSLVersionDTLS10:
        return {"DTLSv1_server_method", api.SSLTrans_DTLSv1_server_method(nullptr)};
    case kSSLVersionDTLS12:
        return {"DTLSv1_2_server_method", api.SSLTrans_DTLSv1_2_server_method(nullptr)};
    default:
        return {};
    }
}

// Relies on the DTLS constants being the highest. A TLS version numbered above them would be sent
// to the DTLS server's context.
bool IsDTLSVersion(DWORD dwSSLVersion)
{
    return dwSSLVersion >= kSSLVersionDTLS10;
}

// Looks at the parameters only; whether the files exist and can be parsed shows when they are
// loaded.
bool HasCertificateFiles(const SSL_TRANS_PARAM& param)
{
    return param.byCertificateFileType <= kFileTypeDer && param.byPrivateKeyFileType <= kFileTypeDer &&
           param.pUserCertificateFile && param.pUserPrivateKeyFile;
}

// Turns the interface's file type into OpenSSL's number. Everything but PEM becomes ASN.1, so
// HasCertificateFiles must have ruled out unknown values first.
int OpenSSLFileType(BYTE byFileType)
{
    constexpr int kPem = 1;
    constexpr int kAsn1 = 2;
    return byFileType == kFileTypePem ? kPem : kAsn1;
}

// Empties OpenSSL's error queue while it reports, so the next failure does not show this one's
// code.
BOOL Refused(const char* pOperation, const char* pStep, const char* pFile)
{
    return Fail(kErrCertificate, "CSSLTrans::%s, %s Failed, File[%s], sslerror[0x%X]", pOperation, pStep, pFile,
                OpenSSL().ClearErrors());
}

// A session resumes only under the identifier that it began with. Were the two modes to share one, a session from a
// listener that checks nothing would get its client into one that demands a certificate.
struct ServerPolicy {
    int iVerify;
    BYTE bySessionContext[2];
};

ServerPolicy PolicyOf(BYTE byVerifyMode)
{
    // Every mode except the mutual one asks the client for no certificate. The second byte keeps
    // the identifiers of any two modes apart.
    return {byVerifyMode == kVerifyModeMutual ? kVerifyRequired : kSSLVerifyNone, {'Q', byVerifyMode}};
}

// Reaches only connections made from the context afterwards, as OpenSSL copies these settings into
// a connection when it is created.
void SetContextPolicy(SSL_CTX* pCtx, BYTE byVerifyMode, SSLVerifyCallback fnVerify)
{
    const ServerPolicy policy = PolicyOf(byVerifyMode);
    OpenSSL().SSLTrans_CTX_set_verify(pCtx, policy.iVerify, fnVerify);
    OpenSSL().SSLTrans_CTX_set_session_id_context(pCtx, policy.bySessionContext, sizeof(policy.bySessionContext), 0);
}

SSLVerifyCallback TLSServerCallback(BYTE byVerifyMode)
{
    return byVerifyMode == kVerifyModeMutual ? ServerVerifyCallback : nullptr;
}

// Takes the path by value because it may append a separator. The client context must exist by now,
// since the certificates are added to it.
void LoadCADirectory(std::string directory)
{
    if (!EndsWith(directory, "/") && !EndsWith(directory, "\\")) {
        directory += '/';
    }
    const ZRT_HANDLE hDir = ZRT_OpenDir(directory.c_str());
    if (!hDir) {
        LogError("CSSLTrans::SSLTrans_CTX_Load_CA, ZRT_OpenDir Failed, Path[%s], syserror[%d]", directory.c_str(),
                 ZRT_GetSystemLastError());
        return;
    }
    // Closes the directory however the loop is left.
    const CScopeExit close([&] { ZRT_CloseDir(hDir); });

    for (ZRT_DIRENT_T entry{}; ZRT_ReadDir(hDir, &entry) == 0;) {
        const std::string path = directory + entry.szName;
        // Subdirectories are not descended into, and a path too long for the setting's size is
        // passed over without a log line.
        if (entry.dwType == ZRT_TYPE_DIRECTORY || path.size() >= kCAPathSize) {
            continue;
        }
        LogInfo("CSSLTrans::SSLTrans_CTX_Load_CA, File[%s]", path.c_str());
        if (OpenSSL().SSLTrans_CTX_load_verify_locations(s_clientCtx.pCtx.load(), path.c_str(), nullptr, -1) < 1) {
            // The result is dropped on purpose: one unreadable file is reported, and the loop goes
            // on to the next.
            Refused("SSLTrans_CTX_Load_CA", "SSLTrans_CTX_load_verify_locations", path.c_str());
        }
    }
}

bool IsAddressText(std::string_view name)
{
    return std::count(name.begin(), name.end(), ':') > 1 || name.find_first_not_of("0123456789.") == name.npos;
}

}  // namespace

SSL_SHARED_CTX& CSSLTrans::SharedCtx(BOOL bServerLink, BOOL bDTLS)
{
    if (!bServerLink) {
        return s_clientCtx;
    }
    return bDTLS ? s_dtlsServerCtx : s_tlsServerCtx;
}

BOOL CSSLTrans::CreateSSLTrans(BOOL bServerLink, DWORD dwSSLVersion)
{
    const CSSLLibraryLock lock;
    if (!lock) {
        return Fail(kErrResource, "CSSLTrans::CreateSSLTrans, SSLLock Failed");
    }
    if (!LoadSSLLib()) {
        return FALSE;
    }
    // Asked again under the lock: two threads may both have found no context before, and the
    // second must use what the first has made instead of replacing it.
    if (ReuseSharedCtx(bServerLink, dwSSLVersion)) {
        return TRUE;
    }
    // A library that is not legacy gets the flexible method for SSL 3 and the version numbers
    // below it, so such a request still yields a context.
    const bool bRetired = dwSSLVersion <= kSSLVersionSSL3 && !OpenSSL().IsLegacy();
    if (!SSLCtxInit(bServerLink, bRetired ? kSSLVersionAnyTLS : dwSSLVersion)) {
        return Fail(kErrResource, "CSSLTrans::CreateSSLTrans, SSLCtxInit Failed, dwSSLVersion[%d]", dwSSLVersion);
    }
    SharedCtx(bServerLink, IsDTLSVersion(dwSSLVersion)).dwUseCount.Add(1);
    return TRUE;
}

// The version serves only to tell DTLS from TLS. A context made for one TLS version is handed to
// later sessions that name another.
BOOL CSSLTrans::ReuseSharedCtx(BOOL bServerLink, DWORD dwSSLVersion)
{
    SSL_SHARED_CTX& shared = SharedCtx(bServerLink, IsDTLSVersion(dwSSLVersion));
    // Pairs with the store at the end of SSLCtxInit: a thread that sees the pointer without
    // holding the lock also sees the finished set-up behind it.
    if (!shared.pCtx.load(std::memory_order_acquire)) {
        return FALSE;
    }
    shared.dwUseCount.Add(1);
    return TRUE;
}

BOOL CSSLTrans::SSLCtxInit(BOOL bServerLink, DWORD dwSSLVersion)
{
    const COpenSSLAPI& api = OpenSSL();
    const Method method = bServerLink ? ServerMethod(api, dwSSLVersion) : ClientMethod(api, dwSSLVersion);
    if (!method.pName) {
        LogError("CSSLTrans::SSLCtxInit, Invalid dwSSLVersion[%d]", dwSSLVersion);
        return FALSE;
    }
    LogInfo("CSSLTrans::SSLCtxInit, Method[%s]", method.pName);
    if (!method.pMethod) {
        LogError("CSSLTrans::SSLCtxInit, NULL == pMeth");
        return FALSE;
    }
    SSL_CTX* pCtx = api.SSLTrans_CTX_new(method.pMethod, nullptr);
    if (!pCtx) {
        LogError("CSSLTrans::SSLCtxInit, SSLTrans_CTX_new Failed");
        return FALSE;
    }
    // Given an encrypted key, OpenSSL would ask on the host's console and wait there, under the SSL library lock.
    api.SSLTrans_CTX_set_default_passwd_cb(pCtx, [](char*, int, int, void*) { return -1; });

    const bool bDTLS = IsDTLSVersion(dwSSLVersion);
    // A refused list does not stop the creation. A TLS server also gets kErrParameter recorded, a
    // DTLS server only the log line.
    if (bServerLink && api.SSLTrans_CTX_set_cipher_list(pCtx, GetCoreGlobalCtrl()->GetSSLCipherList(), 0) != 1) {
        LogError("CSSLTrans::SSLCtxInit, SSLTrans_CTX_set_cipher_list Failed, sslerror[0x%X]", api.ClearErrors());
        if (!bDTLS) {
            Fail(kErrParameter);
        }
    }
    // Has to come after the set-up above, because from this store on ReuseSharedCtx can hand the
    // context to other threads without the lock.
    SharedCtx(bServerLink, bDTLS).pCtx = pCtx;
    LogTagged(kLogTagCrypto, "CSSLTrans::SSLCtxInit, SUCC, pCtx[0x%X], bServerLink[%d], dwSSLVersion[%d]", LogPtr(pCtx),
              bServerLink, dwSSLVersion);
    return TRUE;
}

void CSSLTrans::FreeSharedContexts()
{
    for (SSL_SHARED_CTX* pShared : {&s_clientCtx, &s_tlsServerCtx, &s_dtlsServerCtx}) {
        // Swapping in null before the release means that a second call finds nothing to free.
        if (SSL_CTX* pCtx = pShared->pCtx.exchange(nullptr)) {
            OpenSSL().SSLTrans_CTX_free(pCtx);
        }
    }
}

BOOL CSSLTrans::SSLTrans_CTX_Load_CA()
{
    if (s_bCADirectoryLoaded) {
        return TRUE;
    }
    // Every client connection asks, so the setting, which takes a lock of its own, is read only once it has changed.
    const DWORD dwChanges = GetCoreGlobalCtrl()->Settings().struSslCfg.Changes();
    char szDirectory[kCAPathSize] = {};
    // If the setting had no directory at count 3, further calls at 3 fail at once, and only a
    // count of 4 has it read again. The count is taken before the setting is read, so a change in
    // between leaves an old count behind and the next call looks again.
    if (s_dwCAPathMissingAt == dwChanges || !GetCAPath(szDirectory, sizeof(szDirectory))) {
        // Stored only when it changes: the line stays in every processor's cache that reads it under the lock.
        if (s_dwCAPathMissingAt != dwChanges) {
            s_dwCAPathMissingAt = dwChanges;
        }
        LogTagged(kLogTagCrypto, "CSSLTrans::SSLTrans_CTX_Load_CA, GetCAPath Failed");
        return Fail(kErrCaDirectory);
    }
    LoadCADirectory(std::string(FieldText(szDirectory)));
    // Later calls return at the top whatever the loading found, so files put into the directory
    // afterwards are not picked up.
    s_bCADirectoryLoaded = true;
    return TRUE;
}

// The system's CAs stay out of the context: any of them could vouch for a peer.
BOOL CSSLTrans::LoadCAFile(const char* pOperation, const char* pFile)
{
    if (!pFile) {
        return Fail(kErrParameter, "CSSLTrans::%s, pCACertificateFile == NULL", pOperation);
    }
    if (SSLTrans_CTX_load_verify_locations(pFile) < 1) {
        return Refused(pOperation, "SSLTrans_CTX_load_verify_locations", pFile);
    }
    // Adds the bit to the modes already set. With it OpenSSL reads on by itself after a record
    // that carries no application data.
    SSLTrans_CTX_ctrl(kSSLCtrlMode, kSSLModeAutoRetry, nullptr);
    return TRUE;
}

BOOL CSSLTrans::SSLInitClientParam(const SSL_TRANS_PARAM* pSSLParam)
{
    if (m_bServer || !pSSLParam || !m_pSSL || !m_pSelfCtx) {
        return Fail(kErrParameter,
                    "CSSLTrans::SSLInitClientParam, Invalid Param, m_bServer[%d], pSSLParam[0x%X], m_pSSL[0x%X]",
                    m_bServer, LogPtr(pSSLParam), LogPtr(m_pSSL));
    }
    if (pSSLParam->byVerifyMode == kVerifyModeMutual) {
        if (!ConfigureMutualClient(*pSSLParam)) {
            return FALSE;
        }
        // A null callback leaves the connection's present one in place, which by default comes
        // from the context.
        OpenSSL().SSLTrans_set_verify(m_pSSL, kVerifyRequired, nullptr);
    } else if (pSSLParam->byVerifyMode == kVerifyModeCallback) {
        OpenSSL().SSLTrans_set_verify(m_pSSL, kSSLVerifyPeer, VeritifyCallback);
    } else {
        // The other modes set nothing, and m_bVerifiesServer stays false, so RequireServerName
        // demands no name either.
        return TRUE;
    }
    OpenSSL().SSLTrans_set_verify_depth(m_pSSL, kClientVerifyDepth);
    m_bVerifiesServer = true;
    return TRUE;
}

BOOL CSSLTrans::ConfigureMutualClient(const SSL_TRANS_PARAM& param)
{
    constexpr char kOperation[] = "SSLInitClientParam";
    const COpenSSLAPI& api = OpenSSL();
    if (!HasCertificateFiles(param)) {
        return Fail(kErrParameter, "CSSLTrans::SSLInitClientParam, Invalid Certificate or PrivateKey File");
    }
    // Errors left over from earlier calls on this thread would otherwise be reported as the cause
    // of a failure below.
    api.ClearErrors();
    // The CA file goes into the context that all clients share, so only the first mutual client
    // loads one. Later ones need not even name a file.
    if (!m_pCtxBlock->bConfigured && !LoadCAFile(kOperation, param.pCACertificateFile)) {
        return FALSE;
    }
    m_pCtxBlock->bConfigured = TRUE;

    const char* pCertificate = param.pUserCertificateFile;
    const char* pKey = param.pUserPrivateKeyFile;
    // Certificate and key go onto the connection, not the shared context, so each client can
    // present its own.
    if (api.SSLTrans_use_certificate_file(m_pSSL, pCertificate, OpenSSLFileType(param.byCertificateFileType), -1) < 1) {
        return Refused(kOperation, "SSLTrans_use_certificate_file", pCertificate);
    }
    if (api.SSLTrans_use_PrivateKey_file(m_pSSL, pKey, OpenSSLFileType(param.byPrivateKeyFileType), -1) < 1) {
        return Refused(kOperation, "SSLTrans_use_PrivateKey_file", pKey);
    }
    if (api.SSLTrans_check_private_key(m_pSSL, -1) < 1) {
        return Refused(kOperation, "SSLTrans_check_private_key", pKey);
    }
    return TRUE;
}

// Runs at the start of the handshake, since the name and the verify mode may be given in either order. The 1.0.2 series
// lacks the function, and so checks no name.
BOOL CSSLTrans::RequireServerName()
{
    if (!m_bVerifiesServer || IsAddressText(m_serverName)) {
        return TRUE;
    }
    if (EndsWith(m_serverName, ".")) {
        // "example.com." is compared as "example.com". The member itself is changed, so a repeated
        // call finds no dot.
        m_serverName.pop_back();  // certificates leave the root's dot out
    }
    return OpenSSL().SSLTrans_set1_host(m_pSSL, m_serverName.c_str(), 1) == 1;
}

BOOL CSSLTrans::CheckServerParam(const char* pOperation, const SSL_TRANS_PARAM* pSSLParam) const
{
    // Unlike the client's check, this one does not ask for m_pSSL: a server's parameters may be
    // given before its connection exists.
    if (!m_bServer || !pSSLParam || !m_pSelfCtx) {
        return Fail(kErrParameter, "CSSLTrans::%s, Invalid Param, m_bServer[%d], pSSLParam[0x%X], m_pSelfCtx[0x%X]",
                    pOperation, m_bServer, LogPtr(pSSLParam), LogPtr(m_pSelfCtx));
    }
    if (pSSLParam->byVerifyMode > kVerifyModeMutual) {
        return Fail(kErrParameter, "CSSLTrans::%s, Invalid byVerifyMode[%d]", pOperation, pSSLParam->byVerifyMode);
    }
    if (!HasCertificateFiles(*pSSLParam)) {
        return Fail(kErrParameter, "CSSLTrans::%s, Invalid Certificate or PrivateKey File", pOperation);
    }
    OpenSSL().ClearErrors();
    return TRUE;
}

BOOL CSSLTrans::LoadServerCertificate(const char* pOperation, const SSL_TRANS_PARAM& param)
{
    const char* pCertificate = param.pUserCertificateFile;
    const char* pKey = param.pUserPrivateKeyFile;
    // The certificate has to go first. When a pair is being replaced, OpenSSL refuses a new key
    // that does not match the certificate already in place.
    if (SSLTrans_CTX_use_certificate_file(pCertificate, OpenSSLFileType(param.byCertificateFileType)) < 1) {
        return Refused(pOperation, "SSLTrans_CTX_use_certificate_file", pCertificate);
    }
    if (SSLTrans_CTX_use_PrivateKey_file(pKey, OpenSSLFileType(param.byPrivateKeyFileType)) < 1) {
        return Refused(pOperation, "SSLTrans_CTX_use_PrivateKey_file", pKey);
    }
    if (SSLTrans_CTX_check_private_key() < 1) {
        return Refused(pOperation, "SSLTrans_CTX_check_private_key", pKey);
    }
    return TRUE;
}

BOOL CSSLTrans::SSLInitTLSServerParam(const SSL_TRANS_PARAM* pSSLParam)
{
    if (!CheckServerParam(__func__, pSSLParam)) {
        return FALSE;
    }
    // A CA cannot be taken out of the context again, so it goes in only when nothing else can fail.
    if (!m_pCtxBlock->bConfigured && !LoadServerCertificate(__func__, *pSSLParam)) {
        return FALSE;
    }
    const BYTE byMode = pSSLParam->byVerifyMode;
    if (byMode == kVerifyModeMutual && !m_pCtxBlock->bServerCALoaded) {
        if (!LoadCAFile(__func__, pSSLParam->pCACertificateFile)) {
            return FALSE;
        }
        m_pCtxBlock->bServerCALoaded = TRUE;
    }
    // Set only after both loads have succeeded. If the CA file fails, the flag stays clear and the
    // next call loads the certificate again. Once it is set, later listeners share the first one's
    // certificate.
    m_pCtxBlock->bConfigured = TRUE;

    // This covers the connections still to be made; the call at the end brings the present one
    // into line.
    SetContextPolicy(m_pSelfCtx, byMode, TLSServerCallback(byMode));
    m_serverVerifyMode = byMode;
    return ConfigureServerConnection();
}

// A connection copies the context when it is made: before the first certificate was loaded, perhaps, and with the mode
// of whichever listener was served last.
BOOL CSSLTrans::ConfigureServerConnection()
{
    // Connection and parameters may arrive in either order, so while one is absent there is
    // nothing to do yet, and that is no failure.
    if (!m_pSSL || !m_serverVerifyMode) {
        return TRUE;
    }
    const COpenSSLAPI& api = OpenSSL();
    const ServerPolicy policy = PolicyOf(*m_serverVerifyMode);
    api.SSLTrans_set_verify(m_pSSL, policy.iVerify, TLSServerCallback(*m_serverVerifyMode));
    if (api.SSLTrans_set_session_id_context(m_pSSL, policy.bySessionContext, sizeof(policy.bySessionContext), 0) != 1) {
        return Fail(kErrResource, "CSSLTrans::SSLInitTLSServerParam, SSLTrans_set_session_id_context Failed");
    }

    // Taken from the context once and then kept. The get0 calls lend their objects, and the
    // connection takes references of its own, so nothing is released here.
    m_bHasServerCertificate =
        m_bHasServerCertificate ||
        (api.SSLTrans_use_certificate(m_pSSL, api.SSLTrans_CTX_get0_certificate(m_pSelfCtx), -1) == 1 &&
         api.SSLTrans_use_PrivateKey(m_pSSL, api.SSLTrans_CTX_get0_privatekey(m_pSelfCtx), -1) == 1);
    if (!m_bHasServerCertificate) {
        return Fail(kErrCertificate,
                    "CSSLTrans::SSLInitTLSServerParam, SSLTrans_use_certificate Failed, sslerror[0x%X]",
                    api.ClearErrors());
    }
    return TRUE;
}

BOOL CSSLTrans::SSLInitDTLSServerParam(const SSL_TRANS_PARAM* pSSLParam)
{
    if (!CheckServerParam(__func__, pSSLParam)) {
        return FALSE;
    }
    // The mode changes last: a refused call must not alter what the running servers demand.
    if (pSSLParam->byVerifyMode == kVerifyModeMutual && !m_pCtxBlock->bConfigured) {
        if (!LoadCAFile(__func__, pSSLParam->pCACertificateFile)) {
            return FALSE;
        }
        // Set before the certificate is tried: the CA file is in the context by then, and a retry
        // after a refused certificate must not add it again.
        m_pCtxBlock->bConfigured = TRUE;
    }
    // Runs on every call, unlike the TLS server's, so newly named files replace the pair for
    // connections made later.
    if (!LoadServerCertificate(__func__, *pSSLParam)) {
        return FALSE;
    }
    // With no callback, OpenSSL's own verdict on the client's chain decides, where a mutual TLS
    // server has ServerVerifyCallback.
    SetContextPolicy(m_pSelfCtx, pSSLParam->byVerifyMode, nullptr);
    return TRUE;
}

}  // namespace Ostrel
