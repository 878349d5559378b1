// AES, ChaCha20 and SM4.
#include <algorithm>
#include <climits>

#include "src/Base/Utils/Logging.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTrans.h"

namespace Ostrel {
namespace {

// Both AES and SM4 work on 16-byte blocks, and an AES CBC IV has this size as well.
constexpr int kBlock = kAesBlockSize;
constexpr int kAesEncrypt = 1;
constexpr int kAesDecrypt = 0;

constexpr DWORD kCipherTypeAes128Gcm = 0;
constexpr int kGcmCtrlSetIvLength = 0x9;
constexpr int kGcmCtrlGetTag = 0x10;
constexpr int kGcmCtrlSetTag = 0x11;
// The encrypting side writes this many tag bytes whatever the caller's tag length says, so the tag
// buffer needs room for all 16; the decrypting side accepts 1 to 16.
constexpr int kGcmTagSize = 16;

// The format has no room for an IV, so both ends use this one.
constexpr BYTE kGcmIv[12] = {};

// One message through OpenSSL's EVP interface, in either direction. A step fails when the context could not be made.
class CCipher {
public:
    explicit CCipher(bool bEncrypt) : m_bEncrypt(bEncrypt) {}

    // Null leaves out what an earlier call gave or a later one will.
    bool Init(const EVP_CIPHER* pCipher, const BYTE* pKey, const BYTE* pIv)
    {
        // The context is tested here alone. Update, Control and Final use it untested, so they may
        // run only after an Init that succeeded.
        return m_pCtx &&
               (m_bEncrypt ? m_api.SSLTrans_EVP_EncryptInit_ex(m_pCtx.get(), pCipher, nullptr, pKey, pIv)
                           : m_api.SSLTrans_EVP_DecryptInit_ex(m_pCtx.get(), pCipher, nullptr, pKey, pIv)) == 1;
    }

    // The steps have an order: the cipher goes in first, then the IV length, which is a setting of
    // that cipher, and only then the key and the 12 IV bytes that the length describes.
    bool InitGcm(DWORD dwCipherType, const BYTE* pKey)
    {
        // Any other type yields null, so the caller sees a failed Init and nothing is written to
        // its output.
        const EVP_CIPHER* pCipher = dwCipherType == kCipherTypeAes128Gcm ? m_api.SSLTrans_EVP_AES_128_GCM() : nullptr;
        return pCipher && Init(pCipher, nullptr, nullptr) && Control(kGcmCtrlSetIvLength, sizeof(kGcmIv), nullptr) &&
               Init(nullptr, pKey, kGcmIv);
    }

    // For GCM the moment matters: the tag can be read only after Final when encrypting, and must
    // be set before Final when decrypting, because Final compares it.
    bool Control(int iCommand, int iArg, void* pArg)
    {
        return m_api.SSLTrans_EVP_CIPHER_CTX_ctrl(m_pCtx.get(), iCommand, iArg, pArg) == 1;
    }

    // Call it once for a message: m_iLength is overwritten, not added to, and Final uses it as the
    // place to go on writing.
    bool Update(BYTE* pOut, const BYTE* pIn, int iLen)
    {
        return (m_bEncrypt ? m_api.SSLTrans_EVP_EncryptUpdate(m_pCtx.get(), pOut, &m_iLength, pIn, iLen)
                           : m_api.SSLTrans_EVP_DecryptUpdate(m_pCtx.get(), pOut, &m_iLength, pIn, iLen)) == 1;
    }

    // Appends to what Update wrote at pOut.
    bool Final(BYTE* pOut)
    {
        // Starts at zero so that a Final which fails without setting it adds nothing to the
        // length.
        int iRest = 0;
        const int iResult = m_bEncrypt ? m_api.SSLTrans_EVP_EncryptFinal_ex(m_pCtx.get(), pOut + m_iLength, &iRest)
                                       : m_api.SSLTrans_EVP_DecryptFinal_ex(m_pCtx.get(), pOut + m_iLength, &iRest);
        // With SM4 CBC and its padding, 20 bytes to encrypt give 16 from Update and 16 from Final,
        // so Length() is 32. Stream modes and GCM add nothing here.
        m_iLength += iRest;
        return iResult == 1;
    }

    int Length() const { return m_iLength; }

private:
    // Must stay declared before m_pCtx, whose initialiser calls through it.
    const COpenSSLAPI& m_api = OpenSSL();
    const OpenSSLPtr<EVP_CIPHER_CTX> m_pCtx = Own(m_api.SSLTrans_EVP_CIPHER_CTX_new(), m_api.m_fnEvpCipherCtxFree);
    const bool m_bEncrypt;
    int m_iLength = 0;
};

// CBC is the default branch, which also takes in kSm4CbcAlias; SSLTrans_SM4 refuses higher numbers
// before it asks. The result is a library object that nobody frees, and it may be null.
const EVP_CIPHER* Sm4Cipher(DWORD dwMode)
{
    switch (dwMode) {
    case kSm4Ecb:
        return OpenSSL().SSLTrans_EVP_sm4_ecb();
    case kSm4Cfb128:
        return OpenSSL().SSLTrans_EVP_sm4_cfb128();
    case kSm4Ofb:
        return OpenSSL().SSLTrans_EVP_sm4_ofb();
    case kSm4Ctr:
        return OpenSSL().SSLTrans_EVP_sm4_ctr();
    default:
        return OpenSSL().SSLTrans_EVP_sm4_cbc();
    }
}

// Hands the whole blocks to encrypt(pIn, pOut, length), then the rest as one block filled up with zeros.
template <typename Encrypt>
void EncryptZeroPadded(const BYTE* pIn, BYTE* pOut, int nLength, Encrypt encrypt)
{
    // For 20 bytes this is 16: one whole block goes through, then 4 bytes with 12 zeros, and 32
    // bytes are written. A length of 16 gets no extra block, and 0 writes nothing. The output
    // needs room for the rounded-up length, and since the padding does not record the real one,
    // the caller has to keep it.
    const int iWhole = nLength - nLength % kBlock;
    if (iWhole > 0) {
        encrypt(pIn, pOut, iWhole);
    }
    if (iWhole < nLength) {
        // A block of its own, since reading a full block at pIn + iWhole would run past the end of
        // the input.
        BYTE last[kBlock] = {};
        std::copy(pIn + iWhole, pIn + nLength, last);
        encrypt(last, pOut + iWhole, kBlock);
    }
}

// The length must be a multiple of 16, because each step reads and writes a full block: with 20,
// the second step would touch bytes 16 to 31. The schedule must have been made for the same
// direction.
void AesEcb(const BYTE* pIn, BYTE* pOut, int nLength, const AES_KEY& schedule, int iDirection)
{
    const COpenSSLAPI& api = OpenSSL();
    for (int i = 0; i < nLength; i += kBlock) {
        api.SSLTrans_AES_ecb_encrypt(pIn + i, pOut + i, &schedule, iDirection);
    }
}

}  // namespace

BOOL CSSLTrans::MakeAesKey(const char* pOperation, bool bEncrypt, const BYTE* pKey, int iKeyLen,
                           AES_KEY& schedule) const
{
    // A length of 16 selects AES-128 and every other value AES-256, for which OpenSSL reads 32
    // bytes at pKey. A null key is turned down by OpenSSL with a negative result, which the checks
    // below catch.
    const int iBits = iKeyLen == 16 ? 128 : 256;
    if (bEncrypt) {
        return Check(OpenSSL().SSLTrans_AES_set_encrypt_key(pKey, iBits, &schedule) >= 0, pOperation,
                     "SSLTrans_AES_set_encrypt_key Failed");
    }
    return Check(OpenSSL().SSLTrans_AES_set_decrypt_key(pKey, iBits, &schedule) >= 0, pOperation,
                 "SSLTrans_AES_set_decrypt_key Failed");
}

// The block functions return nothing, so their call-throughs cannot report a missing entry.
BOOL CSSLTrans::CheckAesBuffers(const char* pOperation, const BYTE* pIn, const BYTE* pOut, int nLength) const
{
    // A length of zero passes. Both entries are required whichever mode is asked for, so a library
    // that lacks one of them has neither mode here.
    return Check(pIn && pOut && nLength >= 0, pOperation, "Invalid Param") &&
           Check(OpenSSL().m_fnAESCbcEncrypt && OpenSSL().m_fnAESEcbEncrypt, pOperation, "AES Function Unload");
}

BOOL CSSLTrans::SSLTrans_AesCbcEncrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen,
                                       BYTE* pIv)
{
    AES_KEY schedule;
    if (!Check(pIv, __func__, "Invalid Param") || !CheckAesBuffers(__func__, pIn, pOut, nLength) ||
        !MakeAesKey(__func__, true, pKey, iKeyLen, schedule)) {
        return FALSE;
    }
    EncryptZeroPadded(pIn, pOut, nLength, [&](const BYTE* pFrom, BYTE* pTo, int iCount) {
        // OpenSSL writes the last ciphertext block back into pIv. That lets the padded block chain
        // on from the whole ones, and it means that the caller's IV is changed after the call.
        OpenSSL().SSLTrans_AES_cbc_encrypt(pFrom, pTo, iCount, &schedule, pIv, kAesEncrypt);
    });
    return TRUE;
}

BOOL CSSLTrans::SSLTrans_AesCbcDecrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen,
                                       const BYTE* pIv)
{
    AES_KEY schedule;
    // Decryption takes whole blocks only; the zeros that encryption filled in come back as part of
    // the output.
    if (!Check(pIv && nLength % kBlock == 0, __func__, "Invalid Param") ||
        !CheckAesBuffers(__func__, pIn, pOut, nLength) || !MakeAesKey(__func__, false, pKey, iKeyLen, schedule)) {
        return FALSE;
    }
    // OpenSSL advances the IV it is given, so a copy goes in and the caller's const one keeps its
    // value.
    BYTE iv[kBlock];
    std::copy_n(pIv, kBlock, iv);
    OpenSSL().SSLTrans_AES_cbc_encrypt(pIn, pOut, nLength, &schedule, iv, kAesDecrypt);
    return TRUE;
}

BOOL CSSLTrans::SSLTrans_AesEcbEncrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen)
{
    AES_KEY schedule;
    if (!CheckAesBuffers(__func__, pIn, pOut, nLength) || !MakeAesKey(__func__, true, pKey, iKeyLen, schedule)) {
        return FALSE;
    }
    EncryptZeroPadded(pIn, pOut, nLength, [&](const BYTE* pFrom, BYTE* pTo, int iCount) {
        AesEcb(pFrom, pTo, iCount, schedule, kAesEncrypt);
    });
    return TRUE;
}

BOOL CSSLTrans::SSLTrans_AesEcbDecrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen)
{
    // A negative multiple such as -16 gets past this test and is stopped by CheckAesBuffers.
    if (nLength % kBlock != 0) {
        LogError("[0x%X]CSSLTrans::SSLTrans_AesEcbDecrypt, Invalid nLength[%d]", LogPtr(this), nLength);
        return FALSE;
    }
    AES_KEY schedule;
    if (!CheckAesBuffers(__func__, pIn, pOut, nLength) || !MakeAesKey(__func__, false, pKey, iKeyLen, schedule)) {
        return FALSE;
    }
    AesEcb(pIn, pOut, nLength, schedule, kAesDecrypt);
    return TRUE;
}

BOOL CSSLTrans::SSLTrans_AesGcmEncrypt(BYTE* pOut, DWORD* pdwOutLen, BYTE* pTag, DWORD /*dwTagLen*/, DWORD dwCipherType,
                                       const BYTE* pAesKey, const BYTE* pInput, int iInputLen)
{
    if (!pOut || !pdwOutLen || !pTag || !pInput || !pAesKey || iInputLen < 1) {
        LogError(
            "[0x%X]CSSLTrans::SSLTrans_AesGcmEncrypt, Invalid Parameter, pOut[0x%X], pInput[0x%X], pAesKey[0x%X], iInputLen[%d]",
            LogPtr(this), LogPtr(pOut), LogPtr(pInput), LogPtr(pAesKey), iInputLen);
        return FALSE;
    }
    CCipher cipher(true);
    // The chain stops at the first step that fails. The length is stored either way, so only the
    // return value tells whether output and tag can be used.
    const bool bDone =
        Check(cipher.InitGcm(dwCipherType, pAesKey), __func__, "SSLTrans_EVP_EncryptInit_ex Failed") &&
        Check(cipher.Update(pOut, pInput, iInputLen), __func__, "SSLTrans_EVP_EncryptUpdate Failed") &&
        Check(cipher.Final(pOut), __func__, "SSLTrans_EVP_EncryptFinal_ex Failed") &&
        Check(cipher.Control(kGcmCtrlGetTag, kGcmTagSize, pTag), __func__, "SSLTrans_EVP_CIPHER_CTX_ctrl Failed");
    *pdwOutLen = cipher.Length();
    return bDone;
}

BOOL CSSLTrans::SSLTrans_AesGcmDecrypt(BYTE* pOut, DWORD* pdwOutLen, const BYTE* pTag, DWORD dwTagLen,
                                       DWORD dwCipherType, const BYTE* pAesKey, const BYTE* pInput, int iInputLen)
{
    if (!pOut || !pdwOutLen || !pTag || dwTagLen < 1 || dwTagLen > kGcmTagSize || !pInput || !pAesKey ||
        iInputLen < 1) {
        LogError("[0x%X]CSSLTrans::SSLTrans_AesGcmDecrypt, Invalid parameter", LogPtr(this));
        return FALSE;
    }
    CCipher cipher(false);
    // A failure in these steps returns without touching *pdwOutLen. The cast is needed because the
    // control call takes a plain void pointer; for this command OpenSSL only reads from it.
    if (!Check(cipher.InitGcm(dwCipherType, pAesKey), __func__, "SSLTrans_EVP_DecryptInit_ex Failed") ||
        !Check(cipher.Update(pOut, pInput, iInputLen), __func__, "SSLTrans_EVP_DecryptUpdate Failed") ||
        !Check(cipher.Control(kGcmCtrlSetTag, static_cast<int>(dwTagLen), const_cast<BYTE*>(pTag)), __func__,
               "SSLTrans_EVP_CIPHER_CTX_ctrl Failed")) {
        return FALSE;
    }
    // The tag is compared here, after Update has already put the plaintext into pOut. On FALSE the
    // caller must discard what is there, although *pdwOutLen has been set.
    const bool bAuthentic = cipher.Final(pOut);
    *pdwOutLen = cipher.Length();
    if (!bAuthentic) {
        LogError("[0x%X]CSSLTrans::SSLTrans_AesGcmDecrypt, SSLTrans_EVP_DecryptFinal_ex Failed, dwOutLen[%d]",
                 LogPtr(this), *pdwOutLen);
    }
    return bAuthentic;
}

BOOL CSSLTrans::SSLTrans_ChaCha20(BYTE* pOut, DWORD* pdwOutLen, const BYTE* pIn, DWORD dwInLen, const BYTE* pKey,
                                  DWORD dwCounter, const BYTE* pNonce)
{
    constexpr int kCounterSize = 4;
    constexpr int kNonceSize = 12;
    // The upper limit is there because the EVP interface counts in int, and a larger DWORD would
    // turn negative in the cast.
    if (!Check(pOut && pdwOutLen && pIn && dwInLen > 0 && dwInLen <= INT_MAX && pKey && pNonce, __func__,
               "Invalid Param")) {
        return FALSE;
    }
    // OpenSSL's ChaCha20 takes a 16-byte IV, with 4 bytes of counter in front of the 12 of the
    // nonce.
    BYTE iv[kCounterSize + kNonceSize];
    std::fill_n(iv, kCounterSize, static_cast<BYTE>(dwCounter % 255));
    std::copy_n(pNonce, kNonceSize, iv + kCounterSize);

    const EVP_CIPHER* pCipher = OpenSSL().SSLTrans_EVP_CHACHA20();
    // ChaCha20 XORs the data with a key stream, so this one direction both encrypts and decrypts.
    CCipher cipher(false);
    const bool bDone =
        Check(pCipher && cipher.Init(pCipher, pKey, iv), __func__, "SSLTrans_EVP_DecryptInit_ex Failed") &&
        Check(cipher.Update(pOut, pIn, static_cast<int>(dwInLen)), __func__, "SSLTrans_EVP_DecryptUpdate Failed") &&
        Check(cipher.Final(pOut), __func__, "SSLTrans_EVP_DecryptFinal_ex Failed");
    *pdwOutLen = cipher.Length();
    return bDone;
}

BOOL CSSLTrans::SSLTrans_SM4(SSL_SM4_PARAM* lpSM4Param, BOOL bEncrypt)
{
    SSL_SM4_PARAM* p = lpSM4Param;
    // ECB is the only mode that may come without an IV.
    if (!Check(p && p->pInput && p->iInputLen >= 0 && p->pOutput && p->pKey && (p->pIv || p->dwMode == kSm4Ecb),
               __func__, "Invalid Param") ||
        !Check(p->dwMode <= kSm4CbcAlias, __func__, "Invalid dwMode")) {
        return FALSE;
    }
    const EVP_CIPHER* pCipher = Sm4Cipher(p->dwMode);
    if (!Check(pCipher, __func__, "SSLTrans_EVP_sm4 Failed")) {
        return FALSE;
    }
    // EVP padding stays on, so ECB and CBC encryption adds 1 to 16 bytes: 16 bytes in give 32 out,
    // and pOutput must have that room. When decrypting, bad padding makes Final fail. The other
    // modes keep the length.
    CCipher cipher(bEncrypt);
    if (!cipher.Init(pCipher, p->pKey, p->pIv)) {
        LogError("[0x%X]CSSLTrans::SSLTrans_SM4, EVP Init_ex Failed bEncrypt[%d]", LogPtr(this), bEncrypt);
        return FALSE;
    }
    const bool bDone = Check(cipher.Update(p->pOutput, p->pInput, p->iInputLen), __func__, "EVP Update Failed") &&
                       Check(cipher.Final(p->pOutput), __func__, "EVP Final_ex Failed");
    p->iOutputLen = cipher.Length();
    return bDone;
}

}  // namespace Ostrel
