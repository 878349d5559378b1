#include "src/Depend/Encrypt/CoreBaseCrypto.h"

#include <algorithm>
#include <climits>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Encrypt/Base64.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {

int CoreBase_Base64_Encode(const BYTE* pIn, DWORD dwInLen, char* pOut, DWORD dwOutMax)
{
    return Base64_Encode(pIn, static_cast<int>(dwInLen), pOut, static_cast<int>(std::min<DWORD>(dwOutMax, INT_MAX)));
}

BYTE* CoreBase_StrSHA256_Original(const void* pIn, int iInLen, BYTE* pOut)
{
    CSSLTransInterface* pCrypto = Interim_GetCryptionIns();
    if (!pCrypto) {
        LogError("CoreBase_StrSHA256, Interim_GetCryptionIns Failed");
        return nullptr;
    }
    if (iInLen < 0 || !pCrypto->SSLTrans_SHA256(static_cast<const BYTE*>(pIn), iInLen, pOut)) {
        LogError("CoreBase_StrSHA256, SSLSha256 Failed");
        return nullptr;
    }
    return pOut;
}

char* CoreBase_StrSHA256(const void* pIn, DWORD dwInLen, char* pOut)
{
    BYTE digest[kSha256Size];
    if (!pOut || !CoreBase_StrSHA256_Original(pIn, static_cast<int>(dwInLen), digest)) {
        LogError("CoreBase_StrSHA256, CoreBase_StrSHA256_Original Failed");
        return nullptr;
    }
    CoreBase_BinToHexStr(digest, sizeof(digest), FALSE, pOut);
    return pOut;
}

BOOL CoreBase_SM3_Original(const void* pIn, DWORD dwInLen, BYTE* pOut)
{
    CSSLTransInterface* pCrypto = Interim_GetCryptionIns();
    if (!pCrypto) {
        LogError("CoreBase_SM3_Original, Interim_GetCryptionIns Failed");
        return FALSE;
    }
    if (!pCrypto->SSLTrans_SM3(static_cast<const BYTE*>(pIn), dwInLen, pOut)) {
        LogError("CoreBase_SM3_Original, SSLTrans_SM3 Failed");
        return FALSE;
    }
    return TRUE;
}

BOOL CoreBase_SM3(const void* pIn, DWORD dwInLen, char* pOut)
{
    BYTE digest[kSm3Size];
    if (!pOut || !CoreBase_SM3_Original(pIn, dwInLen, digest)) {
        return FALSE;
    }
    CoreBase_BinToHexStr(digest, sizeof(digest), FALSE, pOut);
    return TRUE;
}

}  // namespace Ostrel
