#include "src/Base/SSGlobalCtrl/Generators.h"

#include "runtime/Base.h"
#include "runtime/Clock.h"
#include "src/Base/SSGlobalCtrl/SSGlobalCtrl.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "src/Depend/Encrypt/CoreBaseCrypto.h"
#include "ssl/SSLTransInterface.h"

using namespace Ostrel;

namespace NETQuarn {

std::optional<std::string> GenerateToken()
{
    const SSLTransPtr session(CoreBase_CreateSSLTrans());
    if (!session) {
        LogError("GenerateToken, CoreBase_CreateSSLTrans Failed, error[%d]", CoreBase_GetLastError());
        return std::nullopt;
    }

    // The digits, tick and counter alone leave a token that opens every object open to guessing, so 128 bits of the
    // system's generator join them. The token's form stays the same.
    BYTE byNoise[16];
    if (ZRT_RandBytes(byNoise, sizeof byNoise) != 0) {
        Fail(kErrResource, "GenerateToken, ZRT_RandBytes Failed");
        return std::nullopt;
    }
    char szNoise[2 * sizeof byNoise + 1];
    CoreBase_BinToHexStr(byNoise, sizeof byNoise, FALSE, szNoise);
    const std::string seed = Format("%04d%d%d%s", ZRT_Rand() % 10000, ZRT_GetTimeTick() % 1000000000,
                                    GetSSGlobalCtrl()->GetSequence(), szNoise);
    char szHash[kHexDigestSize];
    if (!CoreBase_StrSHA256(seed.data(), static_cast<DWORD>(seed.size()), szHash)) {
        Fail(kErrResource, "GenerateToken, CoreBase_StrSHA256 Failed");
        return std::nullopt;
    }
    BYTE digest[kTokenLen / 2];
    if (!session->SSLTrans_MD5(reinterpret_cast<const BYTE*>(szHash), kHexDigestSize - 1, digest)) {
        Fail(kErrResource, "GenerateToken, SSLMD5 Failed");
        return std::nullopt;
    }
    char szToken[kTokenLen + 1];
    CoreBase_BinToHexStr(digest, sizeof digest, TRUE, szToken);
    return szToken;
}

std::string GenerateStorageId()
{
    const long long seconds = ZRT_TimeNow() / ZRT_TimeFromSeconds(1) % 10000000000;
    return Format("%010lld%04d%02d", seconds, ZRT_Rand() % 10000, GetSSGlobalCtrl()->GetSequence() % 100);
}

}  // namespace NETQuarn
