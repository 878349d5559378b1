#include "ssl/OpenSSLAPI.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Module.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

COpenSSLAPI s_api;

enum class Library { Ssl, Crypto };
enum class Need { Expected, Optional };

struct EntryState {
    std::string_view symbol;
    bool bMissing;
};

void MoveBehind(std::vector<EntryState>& entries, std::string_view symbol, std::string_view laterSymbol)
{
    const auto find = [&](std::string_view wanted) {
        return std::find_if(entries.begin(), entries.end(), [&](const auto& entry) { return entry.symbol == wanted; });
    };
    const auto moved = find(symbol);
    std::rotate(moved, moved + 1, find(laterSymbol) + 1);
}

// The number of the lettered release of a series that a version text names.
std::optional<DWORD> LetteredRelease(std::string_view text, std::string_view series, DWORD dwUnlettered)
{
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (Contains(text, std::string(series) + letter)) {
            return dwUnlettered + ((letter - 'a' + 1) << 4);
        }
    }
    return std::nullopt;
}

}  // namespace

COpenSSLAPI* GetOpenSSLAPI()
{
    return &s_api;
}

BOOL COpenSSLAPI::LoadAPI(void* hSSLCom, void* hEAYCom)
{
    if (!hSSLCom || !hEAYCom) {
        LogError("COpenSSLAPI::LoadAPI, hSSLCom[%d], hEAYCom[%d]", LogPtr(hSSLCom), LogPtr(hEAYCom));
        return FALSE;
    }

#define QUARN_SSL_ENTRY(library, symbol, member, need, signature) \
    ZRT_ResolveDsoSym(Library::library == Library::Ssl ? hSSLCom : hEAYCom, #symbol, member);
#define QUARN_SSL_CALL(library, symbol, member, need, callThrough, fallback, signature) \
    QUARN_SSL_ENTRY(library, symbol, member, need, signature)
#include "ssl/OpenSSLFunctions.inc"

    if (GetOpenSSLVersion(&m_dwOpenSSLVeresion)) {
        LogDebug("COpenSSLAPI::LoadAPI, m_dwOpenSSLVeresion[0x%X]", m_dwOpenSSLVeresion);
    } else {
        LogError("COpenSSLAPI::LoadAPI, GetOpenSSLVersion Failed, m_dwOpenSSLVeresion[0x%X]", m_dwOpenSSLVeresion);
    }
    return TRUE;
}

BOOL COpenSSLAPI::IsAllAPILoaded() const
{
#define QUARN_SSL_ENTRY(library, symbol, member, need, signature) {#symbol, Need::need == Need::Expected && !member},
#define QUARN_SSL_CALL(library, symbol, member, need, callThrough, fallback, signature) \
    QUARN_SSL_ENTRY(library, symbol, member, need, signature)
    std::vector<EntryState> entries{
#include "ssl/OpenSSLFunctions.inc"
    };
    MoveBehind(entries, "SSL_get_rbio", "BIO_new_dgram");
    MoveBehind(entries, "SSL_get_wbio", "SSL_get_rbio");
    MoveBehind(entries, "ECDH_compute_key", "i2d_ECPrivateKey");

    for (const EntryState& entry : entries) {
        if (entry.bMissing) {
            LogDebug("COpenSSLAPI::IsAllAPILoaded, Function[%s] Unload",
                     entry.symbol == "SSL_CTX_use_PrivateKey_file" ? "m_fnCTXUsePrivateKeyFile" : entry.symbol.data());
            return FALSE;
        }
    }
    return TRUE;
}

BOOL COpenSSLAPI::GetOpenSSLVersion(DWORD* pdwVersion) const
{
    std::optional<DWORD> version;
    if (m_fnOpenSSLVersionNum) {
        version = static_cast<DWORD>(m_fnOpenSSLVersionNum());
        LogDebug("COpenSSLAPI::GetOpenSSLVersion, m_fnOpenSSLVersionNum, OpensslVersion[0x%X]", *version);
    }
    if (!version && m_fnOpenSSLVersion) {
        const char* pText = m_fnOpenSSLVersion(0);
        LogDebug("COpenSSLAPI::GetOpenSSLVersion, m_fnOpenSSLVersion, OpensslVersion[%s]", pText);
        version = LetteredRelease(pText, "1.1.1", 0x1010100F);
    }
    if (!version && m_fnSSLeayVersion) {
        const char* pText = m_fnSSLeayVersion(0);
        LogDebug("COpenSSLAPI::GetOpenSSLVersion, m_fnSSLeayVersion, OpensslVersion[%s]", pText);
        version = LetteredRelease(pText, "1.0.2", 0x1000200F);
    }
    if (!version) {
        LogError(
            "COpenSSLAPI::GetOpenSSLVersion, m_fnSSLeayVersion[0x%X] or m_fnOpenSSLVersion[0x%X] or m_fnOpenSSLVersionNum[0x%X] Unload",
            LogPtr(m_fnSSLeayVersion), LogPtr(m_fnOpenSSLVersion), LogPtr(m_fnOpenSSLVersionNum));
        return FALSE;
    }
    *pdwVersion = *version;
    return TRUE;
}

void COpenSSLAPI::PrintOpenSSLVersion() const
{
    if (m_fnOpenSSLVersion) {
        LogDebug("OpenSSL: Version[%s]", m_fnOpenSSLVersion(0));
    } else if (m_fnSSLeayVersion) {
        LogDebug("OpenSSL: SSLeay Version[%s]", m_fnSSLeayVersion(0));
    } else {
        LogDebug("OpenSSL: m_fnSSLeayVersion[0x%X], m_fnOpenSSLVersion[0x%X] Unload", LogPtr(m_fnSSLeayVersion),
                 LogPtr(m_fnOpenSSLVersion));
    }
}

DWORD COpenSSLAPI::ClearErrors() const
{
    const auto dwFirst = static_cast<DWORD>(SSLTrans_ERR_get_error(0));
    while (dwFirst != 0 && SSLTrans_ERR_get_error(0) != 0) {
    }
    return dwFirst;
}

// The series that has these functions ignores the control.
void COpenSSLAPI::SetOptions(SSL* pSSL, uint64_t options) const
{
    if (m_fnSSLSetOptions) {
        SSLTrans_set_options(pSSL, options, 0);
    } else {
        SSLTrans_ctrl(pSSL, kSSLCtrlOptions, static_cast<long>(options), nullptr, 0);
    }
}

void COpenSSLAPI::SetOptions(SSL_CTX* pCtx, uint64_t options) const
{
    if (m_fnCTXSetOptions) {
        SSLTrans_CTX_set_options(pCtx, options, 0);
    } else {
        SSLTrans_CTX_ctrl(pCtx, kSSLCtrlOptions, static_cast<long>(options), nullptr, 0);
    }
}

}  // namespace Ostrel
