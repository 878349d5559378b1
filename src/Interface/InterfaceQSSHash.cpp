// The storage service's exported keyed hashes.
#include <algorithm>
#include <string>

#include "quarn/qss.h"
#include "src/Base/Utils/Text.h"
#include "src/Interface/QSSExport.h"
#include "src/Module/ProtocolProc/Signing.h"
#include "ssl/SSLTransTypes.h"

using namespace NETQuarn;
using namespace Ostrel;

namespace {

struct KeyedHash {
    SignatureScheme scheme;
    std::string_view replaced;  // these characters become 'A'
    const char* pLogInvalidParam;
    const char* pLogNoRoom;
};

constexpr KeyedHash kPlain = {
    {"", kHmacSha256, "NET_QSS_HAMSHA256, CoreBase_CreateSSLTrans Failed, error[%d]",
     "NET_QSS_HAMSHA256, SSLTrans_HMAC_SHA Failed"},
    "",
    "NET_QSS_HAMSHA256, Invalid Param, pSrc[0x%X], pSecretKey[0x%X]",
    "NET_QSS_HAMSHA256, CoreBase_Base64_Encode Failed, iRet[%d]",
};

constexpr KeyedHash kAlphanumeric = {
    {"", kHmacSha256, "NET_QSS_GENERATE_SECRETKEY, CoreBase_CreateSSLTrans Failed",
     "NET_QSS_GENERATE_SECRETKEY, SSLTrans_HMAC_SHA Failed"},
    "%+/=",
    "NET_QSS_GENERATE_SECRETKEY, Invalid Param, pSrc[0x%X], pKey[0x%X]",
    "NET_QSS_GENERATE_SECRETKEY, CoreBase_Base64_Encode Failed, iRet[%d]",
};

BOOL WriteHash(const KeyedHash& hash, const char* pSrc, const char* pKey, char* pOut, DWORD dwOutLen)
{
    if (!pSrc || !pKey) {
        return Fail(kErrParameter, hash.pLogInvalidParam, LogPtr(pSrc), LogPtr(pKey));
    }
    const std::optional<std::string> text = GenerateSignature(hash.scheme, pKey, pSrc);
    if (!text) {
        return FALSE;
    }
    if (!pOut || dwOutLen < text->size()) {
        return Fail(pOut ? kErrBufferTooSmall : kErrParameter, hash.pLogNoRoom, -1);
    }
    std::replace_copy_if(
        text->begin(), text->end(), pOut,
        [&](char c) {
            return Contains(hash.replaced, {&c, 1});
        },
        'A');
    return Succeed();
}

}  // namespace

BOOL NET_QSS_HAMSHA256(const char* pSrc, const char* pSecretKey, char* pOut, DWORD dwOutLen)
{
    return Export(__func__, FALSE, [&] { return WriteHash(kPlain, pSrc, pSecretKey, pOut, dwOutLen); });
}

BOOL NET_QSS_GENERATE_SECRETKEY(const char* pSrc, const char* pKey, char* pOut, DWORD dwOutLen)
{
    return Export(__func__, FALSE, [&] { return WriteHash(kAlphanumeric, pSrc, pKey, pOut, dwOutLen); });
}
