#pragma once

#include <memory>

#include "quarn/types.h"

namespace Ostrel {

// The keys of one secure connection: an RSA pair of each size, an AES key and a CBC vector. Not thread-safe. Encodings
// and buffer sizes are those of CSSLTransInterface.
class CQelCryptInterface {
public:
    virtual ~CQelCryptInterface() = default;

    // Makes a new pair, keeps it and gives its public key.
    virtual BOOL GeneratePublicKey(BYTE* pKey, DWORD* pKeyLen) = 0;
    virtual BOOL GeneratePublicKey2048(BYTE* pKey, DWORD* pKeyLen) = 0;

    // pOut needs 117 bytes, or 245, whatever length the caller expects.
    virtual BOOL DecryptByPrivateKey(DWORD dwInLen, const BYTE* pIn, BYTE* pOut) = 0;
    virtual BOOL DecryptByPrivateKey2048(DWORD dwInLen, const BYTE* pIn, BYTE* pOut) = 0;

    // Replaces the 1024-bit private key. Refuses more than 1024 bytes.
    virtual BOOL SetPrivateKey(const BYTE* pKey, DWORD dwKeyLen) = 0;

    // Makes a new pair, keeps it and gives both keys.
    virtual BOOL GenerateRSAKey(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen) = 0;
    virtual BOOL GenerateRSAKey2048(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen) = 0;

    // At most 32 and 16 bytes, filled up with zeros. The key serves ECB too; any length but 16 means AES-256.
    virtual BOOL SetAesCbcKey(const BYTE* pKey, int iKeyLen) = 0;
    virtual BOOL SetAesCbcIv(const BYTE* pIv, int iIvLen) = 0;

    // The output must hold the input rounded up to 16 bytes. CBC encryptions chain; decryptions leave the vector alone.
    virtual BOOL AesCbcEncrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) = 0;
    virtual BOOL AesCbcDecrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) = 0;
    virtual BOOL AesEcbEncrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) = 0;
    virtual BOOL AesEcbDecrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) = 0;
};

struct AES_ECB_PARAM {
    CQelCryptInterface* pInterface;
    const BYTE* pIn;
    DWORD dwInLen;
    BYTE* pOut;
    DWORD dwOutLen;  // the capacity
    const BYTE* pKey;
    DWORD dwKeyLen;
};

// Null when memory is short.
CQelCryptInterface* Interim_CreateQELEncrypt();
void Interim_DestroyQELEncrypt(CQelCryptInterface* pEncrypt);

// These store the key in pInterface, so two threads must not share one.
BOOL Interim_EncryptByAesEcb(const AES_ECB_PARAM* lpAesParam);
BOOL Interim_DecryptByAesEcb(const AES_ECB_PARAM* lpAesParam);

struct QelCryptDeleter {
    void operator()(CQelCryptInterface* pEncrypt) const { Interim_DestroyQELEncrypt(pEncrypt); }
};
using QelCryptPtr = std::unique_ptr<CQelCryptInterface, QelCryptDeleter>;

}  // namespace Ostrel
