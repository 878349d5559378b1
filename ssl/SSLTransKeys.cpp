// RSA, elliptic-curve key agreement and SM2.
#include <algorithm>
#include <climits>

#include "src/Base/Utils/Logging.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

constexpr uint64_t kRsaExponent = 65537;
// This padding takes at least 11 bytes of a block, which is where the plaintext limits in
// SSLTransTypes.h come from: 128 - 11 = 117 and 256 - 11 = 245.
constexpr int kRsaPkcs1Padding = 1;

// Room for a raw point or a DER key on the curves below. An uncompressed P-384 point takes 1 + 2 *
// 48 = 97 bytes.
constexpr int kMaxEcEncodingSize = 512;
constexpr size_t kMaxSecretSize = 256;
constexpr int kPointUncompressed = 4;

// Runs one of OpenSSL's i2d functions, which write without a bound, once it has shown that the result fits.
template <typename Key>
bool EncodeDer(int (*fnEncode)(const Key*, BYTE**), const Key* pKey, int iCapacity, BYTE* pOut, DWORD* pdwLen)
{
    // With a null output the function just measures. A missing function gives -1, which the next
    // test refuses.
    const int iLen = fnEncode ? fnEncode(pKey, nullptr) : -1;
    // i2d moves the pointer it is given past the bytes written. pOut is this function's own copy,
    // so the caller's pointer still marks the start. *pdwLen is set on success alone.
    if (iLen < 1 || iLen > iCapacity || fnEncode(pKey, &pOut) != iLen) {
        return false;
    }
    *pdwLen = iLen;
    return true;
}

// pOut holds kMaxEcEncodingSize bytes.
bool EncodePublicPoint(const EC_KEY* pKey, BYTE* pOut, DWORD* pdwLen)
{
    const COpenSSLAPI& api = OpenSSL();
    // Both pointers are borrowed from pKey and must not be freed here.
    const EC_GROUP* pGroup = api.SSLTrans_EC_KEY_get0_group(pKey);
    const EC_POINT* pPoint = api.SSLTrans_EC_KEY_get0_public_key(pKey);
    if (!pGroup || !pPoint) {
        return false;
    }
    // point2oct gets the capacity and returns 0 if the point does not fit, so a failed encoding
    // and a short buffer end in the same branch below.
    const size_t len =
        api.SSLTrans_EC_POINT_point2oct(pGroup, pPoint, kPointUncompressed, pOut, kMaxEcEncodingSize, nullptr);
    if (len < 1 || len > kMaxEcEncodingSize) {
        return false;
    }
    *pdwLen = static_cast<DWORD>(len);
    return true;
}

// Null for an unknown curve.
OpenSSLPtr<EC_KEY> NewEcKey(DWORD dwCurve)
{
    constexpr struct {
        DWORD dwCurve;
        int iNid;
    } kCurves[] = {{kCurveP256, 415}, {kCurveP384, 715}, {kCurveSM2, kSSLCurveSM2}};

    // Stays null when no entry matches, so callers see an unknown curve and a failed creation
    // alike and report both with one message.
    EC_KEY* pKey = nullptr;
    for (const auto& curve : kCurves) {
        if (curve.dwCurve == dwCurve) {
            pKey = OpenSSL().SSLTrans_EC_KEY_new_by_curve_name(curve.iNid);
        }
    }
    return Own(pKey, OpenSSL().m_fnEcKeyFree);
}

// The upper bound matters because these DWORD lengths go on to OpenSSL as signed values, where a
// larger one would turn negative. An empty buffer is refused too.
bool IsBuffer(const BYTE* pData, DWORD dwLen)
{
    return pData && dwLen > 0 && dwLen <= INT_MAX;
}

}  // namespace

// Writes both halves of a new key as DER. No capacities are passed in: both buffers need iBits
// bytes, 1024 or 2048, since EncodeDer lets through anything up to that. pOperation carries the
// public method's name to Check.
BOOL CSSLTrans::GenerateRSAKey(const char* pOperation, int iBits, BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey,
                               DWORD* pdwPriKeyLen) const
{
    const COpenSSLAPI& api = OpenSSL();
    const auto pKey = Own(api.SSLTrans_RSA_new(), api.m_fnRSAFree);
    const auto pExponent = Own(api.SSLTrans_BN_new(), api.m_fnBnFree);
    const int iCapacity = iBits;  // one byte of room for each bit of the modulus
    // The && chain stops at the first failure, so no step runs on an object that was not created.
    // The public key is written first and stays in its buffer if encoding the private key then
    // fails.
    return Check(pPubKey && pdwPubKeyLen && pPriKey && pdwPriKeyLen, pOperation, "Invalid Param") &&
           Check(pKey != nullptr, pOperation, "SSLTrans_RSA_new Failed") &&
           Check(pExponent && api.SSLTrans_BN_set_word(pExponent.get(), kRsaExponent) == 1, pOperation,
                 "SSLTrans_BN_new Failed") &&
           Check(api.SSLTrans_RSA_generate_key_ex(pKey.get(), iBits, pExponent.get(), nullptr) == 1, pOperation,
                 "SSLTrans_RSA_generate_key_ex Failed") &&
           Check(EncodeDer(api.m_fnI2dRSAPublicKey, pKey.get(), iCapacity, pPubKey, pdwPubKeyLen), pOperation,
                 "SSLTrans_i2d_RSAPublicKey Failed") &&
           Check(EncodeDer(api.m_fnI2dRSAPrivateKey, pKey.get(), iCapacity, pPriKey, pdwPriKeyLen), pOperation,
                 "SSLTrans_i2d_RSAPrivateKey Failed");
}

BOOL CSSLTrans::SSLTrans_GeneralRSAKey(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen)
{
    // __func__ has to be taken here, because inside the shared helper it would give the helper's
    // name.
    return GenerateRSAKey(__func__, 1024, pPubKey, pdwPubKeyLen, pPriKey, pdwPriKeyLen);
}

BOOL CSSLTrans::SSLTrans_GeneralRSAKey2048(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen)
{
    return GenerateRSAKey(__func__, 2048, pPubKey, pdwPubKeyLen, pPriKey, pdwPriKeyLen);
}

// The key size comes from the DER, so one body serves both public methods. A plaintext of zero
// bytes counts as success, because a negative result alone means failure. pOut must have the room
// that SSLTransTypes.h gives for the key size.
BOOL CSSLTrans::DecryptRSA(const char* pOperation, DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                           DWORD dwPriKeyLen) const
{
    if (!Check(IsBuffer(pIn, dwInLen) && pOut && IsBuffer(pPriKey, dwPriKeyLen), pOperation, "Invalid Param")) {
        return FALSE;
    }
    const COpenSSLAPI& api = OpenSSL();
    // d2i advances pPriKey past the key. It is a by-value parameter, so the caller is unaffected,
    // but it no longer points at the start after this line.
    const auto pKey = Own(api.SSLTrans_d2i_RSAPrivateKey(nullptr, &pPriKey, dwPriKeyLen), api.m_fnRSAFree);
    return Check(pKey != nullptr, pOperation, "SSLTrans_d2i_RSAPrivateKey Failed") &&
           Check(api.SSLTrans_RSA_private_decrypt(dwInLen, pIn, pOut, pKey.get(), kRsaPkcs1Padding) >= 0, pOperation,
                 "SSLTrans_RSA_private_decrypt Failed");
}

BOOL CSSLTrans::SSLTrans_DecryptByPrivateKey(DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                                             DWORD dwPriKeyLen)
{
    return DecryptRSA(__func__, dwInLen, pIn, pOut, pPriKey, dwPriKeyLen);
}

BOOL CSSLTrans::SSLTrans_DecryptByPrivateKey2048(DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                                                 DWORD dwPriKeyLen)
{
    return DecryptRSA(__func__, dwInLen, pIn, pOut, pPriKey, dwPriKeyLen);
}

// Makes a key pair and writes the raw point and the DER private key, plus a DER public key for
// P-256. On other curves pPubKey may be null and is left alone. Every buffer used must hold
// kMaxEcEncodingSize bytes, the bound that the encoders work with.
BOOL CSSLTrans::SSLTrans_GenerateECDHPubPriKey(DWORD dwCurve, BYTE* pPoint, DWORD* pdwPointLen, BYTE* pPriKey,
                                               DWORD* pdwPriKeyLen, BYTE* pPubKey, DWORD* pdwPubKeyLen)
{
    const COpenSSLAPI& api = OpenSSL();
    const bool bWithPubKey = dwCurve == kCurveP256;
    const auto pKey = NewEcKey(dwCurve);
    return Check(pPoint && pdwPointLen && pPriKey && pdwPriKeyLen && (!bWithPubKey || (pPubKey && pdwPubKeyLen)),
                 __func__, "Invalid parameter") &&
           Check(pKey != nullptr, __func__, "SSLTrans_EC_KEY_new_by_curve_name Failed") &&
           Check(api.SSLTrans_EC_KEY_generate_key(pKey.get()) == 1, __func__, "SSLTrans_EC_KEY_generate_key Failed") &&
           Check(EncodePublicPoint(pKey.get(), pPoint, pdwPointLen), __func__, "SSLTrans_EC_POINT_point2oct Failed") &&
           Check(EncodeDer(api.m_fnI2dECPrivateKey, pKey.get(), kMaxEcEncodingSize, pPriKey, pdwPriKeyLen), __func__,
                 "SSLTrans_i2dECPrivateKey Failed") &&
           Check(!bWithPubKey || EncodeDer(api.m_fnI2dEcPubkey, pKey.get(), kMaxEcEncodingSize, pPubKey, pdwPubKeyLen),
                 __func__, "SSLTrans_i2dECPubKey Failed");
}

// Decodes our private key, turns the peer's raw point into a point on the same curve and derives
// the secret from the two. The secret is the bare x coordinate, as no derivation function is
// passed.
BOOL CSSLTrans::SSLTrans_ECDHComputeShareKey(DWORD dwCurve, BYTE* pSecret, DWORD* pdwSecretLen, const BYTE* pPriKey,
                                             DWORD dwPriKeyLen, const BYTE* pPeerPoint, DWORD dwPeerPointLen)
{
    const COpenSSLAPI& api = OpenSSL();
    const auto pKey = NewEcKey(dwCurve);
    // Decoding fills the existing key, which supplies the curve when the DER leaves it out. d2i
    // needs the address of a plain pointer, hence this alias; pKey remains the owner.
    EC_KEY* pDecodeInto = pKey.get();
    if (!Check(pSecret && pdwSecretLen && IsBuffer(pPriKey, dwPriKeyLen) && IsBuffer(pPeerPoint, dwPeerPointLen),
               __func__, "Invalid parameter") ||
        !Check(pKey != nullptr, __func__, "SSLTrans_EC_KEY_new_by_curve_name Failed") ||
        !Check(api.SSLTrans_d2i_ECPrivateKey(&pDecodeInto, &pPriKey, dwPriKeyLen), __func__,
               "SSLTrans_d2i_ECPrivateKey Failed")) {
        return FALSE;
    }
    // Fetched after decoding, because curve parameters inside the DER replace the group that the
    // key was created with.
    const EC_GROUP* pGroup = api.SSLTrans_EC_KEY_get0_group(pKey.get());
    const auto pPeer = Own(pGroup ? api.SSLTrans_EC_POINT_new(pGroup) : nullptr, api.m_fnEcPointFree);
    if (!Check(pPeer != nullptr, __func__, "SSLTrans_EC_POINT_new Failed")) {
        return FALSE;
    }
    // This also refuses a point that does not lie on the curve, so no secret is computed from one.
    const int iResult = api.SSLTrans_EC_POINT_oct2point(pGroup, pPeer.get(), pPeerPoint, dwPeerPointLen, nullptr);
    if (iResult != 1) {
        LogError(
            "[0x%X]CSSLTrans::SSLTrans_ECDHComputeShareKey, SSLTrans_EC_POINT_oct2point Failed, iResult[%d], sslerror[0x%X]",
            LogPtr(this), iResult, api.ClearErrors());
        return FALSE;
    }
    *pdwSecretLen = (api.SSLTrans_EC_GROUP_get_degree(pGroup) + 7) / 8;
    // The length set above is the field size rounded up to bytes: (256 + 7) / 8 = 32 for P-256 and
    // (384 + 7) / 8 = 48 for P-384. It is already stored if this last step fails.
    return Check(api.SSLTrans_ECDH_compute_key(pSecret, kMaxSecretSize, pPeer.get(), pKey.get(), nullptr) > 0, __func__,
                 "SSLTrans_ECDH_compute_key Failed");
}

// Takes the peer's key as DER, reduces it to its raw point and hands that to
// SSLTrans_ECDHComputeShareKey. The buffers are checked here as well, since pPeerKey is decoded
// before that method sees anything.
BOOL CSSLTrans::SSLTrans_ECCDHComputeShareKey(DWORD dwCurve, BYTE* pSecret, DWORD* pdwSecretLen, const BYTE* pPriKey,
                                              DWORD dwPriKeyLen, const BYTE* pPeerKey, DWORD dwPeerKeyLen)
{
    if (!Check(pSecret && pdwSecretLen && IsBuffer(pPriKey, dwPriKeyLen) && IsBuffer(pPeerKey, dwPeerKeyLen), __func__,
               "Invalid parameter")) {
        return FALSE;
    }
    // The peer's curve comes from its own DER. dwCurve is not compared with it here; a point from
    // another curve fails later, when it is decoded on ours.
    const auto pPeer = Own(OpenSSL().SSLTrans_d2iECPubKey(nullptr, &pPeerKey, dwPeerKeyLen), OpenSSL().m_fnEcKeyFree);
    BYTE point[kMaxEcEncodingSize];
    DWORD dwPointLen = 0;
    return Check(pPeer != nullptr, __func__, "SSLTrans_d2iECPubKey fail") &&
           Check(EncodePublicPoint(pPeer.get(), point, &dwPointLen), __func__, "SSLTrans_EC_POINT_point2oct Failed") &&
           SSLTrans_ECDHComputeShareKey(dwCurve, pSecret, pdwSecretLen, pPriKey, dwPriKeyLen, point, dwPointLen);
}

BOOL CSSLTrans::SSLTrans_GenerateSM2Key(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen)
{
    // One block of 97 bytes: the private key in bytes 0 to 31, then the public point in bytes 32
    // to 96.
    BYTE pair[kSm2PrivateKeySize + kSm2PointSize];
    // The pointers are tested before the call, so no key pair is made for a request that cannot
    // receive it.
    if (!pPubKey || !pdwPubKeyLen || !pPriKey || !pdwPriKeyLen || !OpenSSL().SSLTrans_SM2CreateKeyPair(pair)) {
        LogError("[0x%X]CSSLTrans::SSLTrans_GenerateSM2Key Failed", LogPtr(this));
        return FALSE;
    }
    std::copy_n(pair, kSm2PrivateKeySize, pPriKey);
    std::copy_n(pair + kSm2PrivateKeySize, kSm2PointSize, pPubKey);
    *pdwPriKeyLen = kSm2PrivateKeySize;
    *pdwPubKeyLen = kSm2PointSize;
    return TRUE;
}

BOOL CSSLTrans::SSLTrans_SM2Encrypt(SSL_SM2_PARAM* lpSM2Param)
{
    SSL_SM2_PARAM* p = lpSM2Param;
    if (!Check(p && p->pInput && p->pOutput && p->pKey, __func__, "Invalid Param")) {
        return FALSE;
    }
    // Widened to 64 bits because a length near INT_MAX plus 97 would overflow an int and could
    // pass the test. An input of 16 bytes needs 113.
    if (p->iOutputBufLen < int64_t{p->iInputLen} + kSm2Overhead) {
        LogError("[0x%X]CSSLTrans::SSLTrans_SM2Encrypt, lpSM2Param->iOutputBufLen[%d]", LogPtr(this), p->iOutputBufLen);
        return FALSE;
    }
    // The sum fits an int now, as it is no larger than the old capacity. The field is overwritten
    // before encryption runs, so a caller that retries must set the capacity again.
    p->iOutputBufLen = p->iInputLen + kSm2Overhead;
    // The output is laid out as C1 (65 bytes), C3 (32 bytes), then C2, as long as the input.
    return OpenSSL().SSLTrans_SM2Encrypt(p->pInput, p->iInputLen, p->pKey, p->pOutput, p->pOutput + kSm2PointSize,
                                         p->pOutput + kSm2Overhead);
}

BOOL CSSLTrans::SSLTrans_SM2Decrypt(SSL_SM2_PARAM* lpSM2Param)
{
    SSL_SM2_PARAM* p = lpSM2Param;
    // An input of exactly 97 bytes holds no C2 and is refused, so iC2Len is at least 1.
    if (!Check(p && p->pInput && p->iInputLen > kSm2Overhead && p->pOutput && p->pKey, __func__, "Invalid Param")) {
        return FALSE;
    }
    const int iC2Len = p->iInputLen - kSm2Overhead;
    if (p->iOutputBufLen < iC2Len) {
        LogError("[0x%X]CSSLTrans::SSLTrans_SM2Decrypt, lpSM2Param->iOutputBufLen[%d]", LogPtr(this), p->iOutputBufLen);
        return FALSE;
    }
    p->iOutputBufLen = iC2Len;
    // Reads the layout that SSLTrans_SM2Encrypt writes: 113 bytes of input give 16 of plaintext,
    // with C2 starting at byte 97.
    return OpenSSL().SSLTrans_SM2Decrypt(p->pInput, p->pInput + kSm2PointSize, p->pInput + kSm2Overhead, iC2Len,
                                         p->pKey, p->pOutput);
}

}  // namespace Ostrel
