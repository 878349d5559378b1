#pragma once

#include <cstddef>

#include "src/Base/Utils/ObjectBase.h"
#include "src/Depend/Encrypt/QelCryptInterface.h"

namespace Ostrel {

// Keeps the keys, and borrows a client session for each operation.
class CQELEncrypt final : public CQelCryptInterface, public CObjectBase {
public:
    BOOL GeneratePublicKey(BYTE* pKey, DWORD* pKeyLen) override;
    BOOL GeneratePublicKey2048(BYTE* pKey, DWORD* pKeyLen) override;
    BOOL DecryptByPrivateKey(DWORD dwInLen, const BYTE* pIn, BYTE* pOut) override;
    BOOL DecryptByPrivateKey2048(DWORD dwInLen, const BYTE* pIn, BYTE* pOut) override;
    BOOL SetPrivateKey(const BYTE* pKey, DWORD dwKeyLen) override;
    BOOL GenerateRSAKey(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen) override;
    BOOL GenerateRSAKey2048(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen) override;
    BOOL SetAesCbcKey(const BYTE* pKey, int iKeyLen) override;
    BOOL SetAesCbcIv(const BYTE* pIv, int iIvLen) override;
    BOOL AesCbcEncrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) override;
    BOOL AesCbcDecrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) override;
    BOOL AesEcbEncrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) override;
    BOOL AesEcbDecrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen) override;

private:
    // Makes a pair in the fields below.
    BOOL Generate(const char* pOperation);
    BOOL Generate2048(const char* pOperation);

    BYTE m_byPriKey[1024] = {};
    BYTE m_byPubKey[1024] = {};
    DWORD m_dwPriKeyLen = 0;
    DWORD m_dwPubKeyLen = 0;
    BYTE m_byAesKey[32] = {};
    DWORD m_dwAesKeyLen = 0;
    BYTE m_byAesIv[16] = {};
    DWORD m_dwAesIvLen = 0;
    BYTE m_byPriKey2048[2048] = {};
    BYTE m_byPubKey2048[2048] = {};
    DWORD m_dwPriKeyLen2048 = 0;
    DWORD m_dwPubKeyLen2048 = 0;
};

}  // namespace Ostrel
