// Digests, HMAC, key derivation, random bytes and DER octet strings.
#include <atomic>
#include <cstring>

#include "src/Base/Utils/Logging.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

// Given no output, OpenSSL would write to a static buffer of its own.
bool AreBuffers(const void* pData, size_t len, const void* pOut)
{
    // Empty data may come with a null pointer: (nullptr, 0, pOut) passes, while (nullptr, 5, pOut)
    // is refused. SSLTrans_SHA256Update passes its context as pOut, so the same test covers a null
    // context.
    return pOut && (pData || len == 0);
}

// The values index both kFetchedNames and s_fetched, so the names must stay in this order.
// kFetchedDigests is the size of the two arrays and must not be used as an index.
enum FetchedDigest { kFetchedSha1, kFetchedSha256, kFetchedSha384, kFetchedDigests };
constexpr const char* kFetchedNames[kFetchedDigests] = {"SHA1", "SHA256", "SHA384"};
// Static storage starts these as null. A slot holds the process's one reference to its digest
// until FreeFetchedDigests takes it out.
std::atomic<EVP_MD*> s_fetched[kFetchedDigests];

// OpenSSL 3 looks a digest of the old getters up by its name in every use, under locks of the whole process, and the
// one-shot HMAC looks up the MAC as well; a digest that it has fetched once it uses as it is. Older series have no
// look-up, and keep the getter's digest.
const EVP_MD* Fetched(FetchedDigest which, const EVP_MD* pGetters)
{
    // The acquire pairs with the release in the exchange below, so a thread that sees the pointer
    // also sees the finished digest behind it.
    if (EVP_MD* pDigest = s_fetched[which].load(std::memory_order_acquire)) {
        return pDigest;
    }
    const COpenSSLAPI& api = OpenSSL();
    EVP_MD* pDigest = api.SSLTrans_EVP_MD_fetch(nullptr, kFetchedNames[which], nullptr);
    // Nothing is stored in this case, so the next use tries the fetch again.
    if (!pDigest) {
        return pGetters;
    }
    EVP_MD* pEarlier = nullptr;
    // Two threads may both find the slot empty and fetch. The exchange lets one win; the other
    // frees its own copy and returns the winner's, which the failed exchange has written to
    // pEarlier. The strong form matters: a spurious failure would leave pEarlier null.
    if (!s_fetched[which].compare_exchange_strong(pEarlier, pDigest, std::memory_order_acq_rel)) {
        api.SSLTrans_EVP_MD_free(pDigest);
        return pEarlier;
    }
    return pDigest;
}

// A digest in OpenSSL's three steps, as every request computes some. OpenSSL 3's one call for SHA-256 looks the
// algorithm up by name, under locks of the whole process, every time; the one for MD5 wipes a state that, once final,
// holds only the digest that it returns. A library without the steps still has the one call.
template <typename Context>
BYTE* InSteps(int (*fnInit)(Context*), int (*fnUpdate)(Context*, const void*, size_t), int (*fnFinal)(BYTE*, Context*),
              BYTE* (*fnOneCall)(const BYTE*, size_t, BYTE*), const BYTE* pData, size_t len, BYTE* pOut)
{
    // The check comes first so that it guards the one call as well as the steps.
    if (!AreBuffers(pData, len, pOut)) {
        return nullptr;
    }
    if (!fnInit || !fnUpdate || !fnFinal) {
        return fnOneCall ? fnOneCall(pData, len, pOut) : nullptr;
    }
    Context ctx;
    // The steps stop at the first that does not return 1, so an uninitialised context never
    // reaches the update or the final step.
    return fnInit(&ctx) == 1 && fnUpdate(&ctx, pData, len) == 1 && fnFinal(pOut, &ctx) == 1 ? pOut : nullptr;
}

// Returns pOut on success and null on failure. The digest must not be null, which the callers
// check, and pOut needs room for the whole digest, for instance 32 bytes for SHA-256 or 48 for
// SHA-384.
BYTE* Hmac(const EVP_MD* pDigest, const void* pKey, int iKeyLen, const BYTE* pData, size_t len, BYTE* pOut,
           DWORD* pdwOutLen)
{
    // The sign is tested before AreBuffers takes the length as a size_t, where -1 would become a
    // huge positive number.
    if (iKeyLen < 0 || !AreBuffers(pKey, iKeyLen, pOut) || !AreBuffers(pData, len, pOut)) {
        return nullptr;
    }
    const COpenSSLAPI& api = OpenSSL();
    const auto pCtx = Own(api.SSLTrans_HMAC_CTX_new(), api.m_fnHmacCtxFree);
    if (!pCtx) {
        // Without a context the one-shot call does the same work.
        return api.SSLTrans_HMAC(pDigest, pKey ? pKey : "", iKeyLen, pData, len, pOut, pdwOutLen, nullptr);
    }
    // HMAC_Init_ex takes a null key to mean the key already in the context, and a new context has
    // none. An empty key is therefore passed as a pointer to an empty text with length 0.
    const bool bDone = api.SSLTrans_HMAC_Init_ex(pCtx.get(), pKey ? pKey : "", iKeyLen, pDigest, nullptr) == 1 &&
                       api.SSLTrans_HMAC_Update(pCtx.get(), pData, len) == 1 &&
                       api.SSLTrans_HMAC_Final(pCtx.get(), pOut, pdwOutLen) == 1;
    // OpenSSL keeps errors in a queue for each thread, where one left over could be taken for the
    // failure of a later call.
    if (!bDone) {
        api.ClearErrors();
    }
    return bDone ? pOut : nullptr;
}

// Gives 1 on success and 0 on refused parameters or a failed derivation. The public callers return
// -1 when there is no digest to derive with.
int Pbkdf2(const EVP_MD* pDigest, const char* pPassword, int iPasswordLen, const BYTE* pSalt, int iSaltLen,
           int iIterations, int iKeyLen, BYTE* pOut)
{
    // OpenSSL takes a password length of -1 for a terminated text.
    return pOut && iPasswordLen >= -1 && iSaltLen >= 0 && iKeyLen >= 0 &&
           OpenSSL().SSLTrans_PKCS5_PBKDF2_HMAC(pPassword, iPasswordLen, pSalt, iSaltLen, iIterations, pDigest, iKeyLen,
                                                pOut, 0) == 1;
}

}  // namespace

void CSSLTrans::FreeFetchedDigests()
{
    // The exchange empties the slot before the digest is freed, so a second call cannot free it
    // again. Fetched hands out the pointer without a reference of its own, so no HMAC may still be
    // using it at this point.
    for (std::atomic<EVP_MD*>& fetched : s_fetched) {
        OpenSSL().SSLTrans_EVP_MD_free(fetched.exchange(nullptr));
    }
}

BYTE* CSSLTrans::SSLTrans_HMAC_SM3(const void* pKey, int iKeyLen, const BYTE* pData, size_t len, BYTE* pOut,
                                   DWORD* pdwOutLen)
{
    // SM3 has no slot among the fetched digests, so the getter's digest goes to Hmac directly.
    const EVP_MD* pDigest = OpenSSL().SSLTrans_EVP_sm3();
    if (!pDigest) {
        LogError("[0x%X]CSSLTrans::SSLTrans_HMAC_SM3, SSLTrans_EVP_sm3 Failed", LogPtr(this));
        return nullptr;
    }
    return Hmac(pDigest, pKey, iKeyLen, pData, len, pOut, pdwOutLen);
}

BYTE* CSSLTrans::SSLTrans_HMAC_SHA(DWORD enumType, const void* pKey, int iKeyLen, const BYTE* pData, size_t len,
                                   BYTE* pOut, DWORD* pdwOutLen)
{
    const EVP_MD* pDigest = nullptr;
    FetchedDigest which = kFetchedDigests;
    if (enumType == kHmacSha256) {
        which = kFetchedSha256;
        if (pDigest = OpenSSL().SSLTrans_EVP_sha256(nullptr); !pDigest) {
            LogError("[0x%X]CSSLTrans::SSLTrans_HMAC_SHA, SSLTrans_EVP_sha256 Failed", LogPtr(this));
        }
    } else if (enumType == kHmacSha1) {
        which = kFetchedSha1;
        if (pDigest = OpenSSL().SSLTrans_EVP_sha1(nullptr); !pDigest) {
            LogError("[0x%X]CSSLTrans::SSLTrans_HMAC_SHA, SSLTrans_EVP_sha1 Failed", LogPtr(this));
        }
    } else if (enumType == kHmacSha384) {
        which = kFetchedSha384;
        if (pDigest = OpenSSL().SSLTrans_EVP_sha384(nullptr); !pDigest) {
            LogError("[0x%X]CSSLTrans::SSLTrans_HMAC_SHA, SSLTrans_EVP_sha384 Failed", LogPtr(this));
        }
    } else {
        LogError("[0x%X]CSSLTrans::SSLTrans_SSLHMAC, Invalid enumType[%d]", LogPtr(this), enumType);
    }
    // An unknown type and a failed getter both leave pDigest null, so Fetched is never reached
    // with kFetchedDigests as its index.
    return pDigest ? Hmac(Fetched(which, pDigest), pKey, iKeyLen, pData, len, pOut, pdwOutLen) : nullptr;
}

BOOL CSSLTrans::SSLTrans_SHA256Init(SHA256_CTX* pCtx)
{
    return pCtx && OpenSSL().SSLTrans_SHA256_Init(pCtx, 0) == 1;
}

BOOL CSSLTrans::SSLTrans_SHA256Update(SHA256_CTX* pCtx, const void* pData, size_t len)
{
    return AreBuffers(pData, len, pCtx) && OpenSSL().SSLTrans_SHA256_Update(pCtx, pData, len, 0) == 1;
}

BOOL CSSLTrans::SSLTrans_SHA256Final(BYTE* pOut, SHA256_CTX* pCtx)
{
    return pOut && pCtx && OpenSSL().SSLTrans_SHA256_Final(pOut, pCtx, 0) == 1;
}

BYTE* CSSLTrans::SSLTrans_SHA256(const BYTE* pData, size_t len, BYTE* pOut)
{
    const COpenSSLAPI& api = OpenSSL();
    // The bare function pointers are passed, not the wrappers, because InSteps has to test whether
    // the library offers them.
    return InSteps(api.m_fnSHA256Init, api.m_fnSHA256Update, api.m_fnSHA256Final, api.m_fnSHA256, pData, len, pOut);
}

BYTE* CSSLTrans::SSLTrans_SHA384(const BYTE* pData, size_t len, BYTE* pOut)
{
    return AreBuffers(pData, len, pOut) ? OpenSSL().SSLTrans_SHA384(pData, len, pOut, nullptr) : nullptr;
}

BYTE* CSSLTrans::SSLTrans_SHA512(const BYTE* pData, size_t len, BYTE* pOut)
{
    return AreBuffers(pData, len, pOut) ? OpenSSL().SSLTrans_SHA512(pData, len, pOut, nullptr) : nullptr;
}

BYTE* CSSLTrans::SSLTrans_MD5(const BYTE* pData, size_t len, BYTE* pOut)
{
    const COpenSSLAPI& api = OpenSSL();
    return InSteps(api.m_fnMD5Init, api.m_fnMD5Update, api.m_fnMD5Final, api.m_fnMD5, pData, len, pOut);
}

int CSSLTrans::SSLTrans_PKCS5_PBKDF2_HMAC_SHA256(const char* pPassword, int iPasswordLen, const BYTE* pSalt,
                                                 int iSaltLen, int iIterations, int iKeyLen, BYTE* pOut)
{
    // A missing digest gives -1 here, which a caller can tell from the 0 of a derivation that
    // failed.
    if (const EVP_MD* pDigest = OpenSSL().SSLTrans_EVP_sha256(nullptr)) {
        return Pbkdf2(pDigest, pPassword, iPasswordLen, pSalt, iSaltLen, iIterations, iKeyLen, pOut);
    }
    LogError("[0x%X]CSSLTrans::SSLTrans_PKCS5_PBKDF2_HMAC_SHA256, SSLTrans_EVP_sha256 Failed", LogPtr(this));
    return -1;
}

int CSSLTrans::SSLTrans_PKCS5_PBKDF2_HMAC_SM3(const char* pPassword, int iPasswordLen, const BYTE* pSalt, int iSaltLen,
                                              int iIterations, int iKeyLen, BYTE* pOut)
{
    if (const EVP_MD* pDigest = OpenSSL().SSLTrans_EVP_sm3()) {
        return Pbkdf2(pDigest, pPassword, iPasswordLen, pSalt, iSaltLen, iIterations, iKeyLen, pOut);
    }
    LogError("[0x%X]CSSLTrans::SSLTrans_PKCS5_PBKDF2_HMAC_SM3, SSLTrans_EVP_sm3 Failed", LogPtr(this));
    return -1;
}

BOOL CSSLTrans::SSLTrans_SM3(const BYTE* pData, size_t len, BYTE* pOut)
{
    const COpenSSLAPI& api = OpenSSL();
    const EVP_MD* pDigest = api.SSLTrans_EVP_sm3();
    const auto pCtx = Own(api.SSLTrans_EVP_MD_CTX_new(), api.m_fnEVP_MD_CTX_free);
    // The order of the tests matters: the null checks stop the chain before a context or digest is
    // used. The digest's length is not reported, so the caller must provide the 32 bytes of an SM3
    // digest.
    const bool bDone = AreBuffers(pData, len, pOut) && pDigest && pCtx &&
                       api.SSLTrans_EVP_MD_CTX_reset(pCtx.get()) == 1 &&
                       api.SSLTrans_EVP_DigestInit_ex(pCtx.get(), pDigest, nullptr) == 1 &&
                       api.SSLTrans_EVP_DigestUpdate(pCtx.get(), pData, len) == 1 &&
                       api.SSLTrans_EVP_DigestFinal_ex(pCtx.get(), pOut, nullptr) == 1;
    return Check(bDone, __func__, "Digest Failed");
}

BOOL CSSLTrans::SSLTrans_RAND_Bytes(BYTE* pBuf, int iCount)
{
    // A count of 0 is accepted, but the buffer must still not be null.
    return Check(pBuf && iCount >= 0 && OpenSSL().SSLTrans_RAND_Bytes(pBuf, iCount) == 1, __func__, "Failed");
}

// Returns the length of the DER or -1. Five bytes of content become seven, 04 05 and the content;
// 200 bytes become 203, as the length then takes two bytes, 81 C8.
int CSSLTrans::SSLTrans_ASN1EncodeOctetString(const BYTE* pContent, int iLen, BYTE* pOut, int iOutLen)
{
    const COpenSSLAPI& api = OpenSSL();
    const auto pString = Own(api.SSLTrans_ASN1_OCTET_STRING_new(), api.m_fnASN1OctetStringFree);
    if (!Check(iLen >= 0 && AreBuffers(pContent, iLen, pOut), __func__, "Invalid Param") ||
        !Check(pString && api.SSLTrans_ASN1_OCTET_STRING_set(pString.get(), pContent, iLen) == 1, __func__,
               "SSLTrans_ASN1_OCTET_STRING_set Failed")) {
        return -1;
    }
    // With a null output, i2d only reports the length it would write.
    const int iDerLen = api.SSLTrans_i2d_ASN1_OCTET_STRING(pString.get(), nullptr);
    // i2d knows nothing of iOutLen, so the size is compared before the writing call. That call
    // moves pOut past the DER, which changes only this function's copy of the pointer.
    const bool bDone =
        iDerLen >= 1 && iDerLen <= iOutLen && api.SSLTrans_i2d_ASN1_OCTET_STRING(pString.get(), &pOut) == iDerLen;
    return Check(bDone, __func__, "SSLTrans_i2d_ASN1_OCTET_STRING Failed") ? iDerLen : -1;
}

int CSSLTrans::SSLTrans_ASN1DecodeOctetString(const BYTE* pDer, int iLen, BYTE* pOut, int iOutLen)
{
    if (!Check(pDer && iLen > 0 && pOut, __func__, "Invalid Param")) {
        return -1;
    }
    const COpenSSLAPI& api = OpenSSL();
    // d2i moves pDer past what it has read, again only in this function's copy.
    const auto pString = Own(api.SSLTrans_d2i_ASN1_OCTET_STRING(nullptr, &pDer, iLen), api.m_fnASN1OctetStringFree);
    if (!Check(pString != nullptr, __func__, "SSLTrans_d2i_ASN1_OCTET_STRING Failed") ||
        !Check(pString->length >= 1 && pString->length <= iOutLen, __func__, "Invalid Length")) {
        return -1;
    }
    // The bytes belong to pString, which is released on return, so they are copied out first.
    std::memcpy(pOut, pString->data, pString->length);
    return pString->length;
}

}  // namespace Ostrel
