#include "src/Depend/Encrypt/QELEncrypt.h"

#include <algorithm>
#include <cstdint>

#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {
namespace {

SSLTransPtr BorrowSession(const char* pOperation)
{
    SSLTransPtr pSession(Interim_CreateSSLTransEx(kSSLVersionSSL23));
    if (!pSession) {
        LogError("CQELEncrypt::%s, Interim_CreateSSLTransEx Failed", pOperation);
    }
    return pSession;
}

bool CheckParam(const char* pOperation, bool bValid)
{
    if (!bValid) {
        LogError("CQELEncrypt::%s, Invalid Param", pOperation);
    }
    return bValid;
}

// A session for an AES operation; null when the buffers do not do.
SSLTransPtr BorrowAesSession(const char* pOperation, const BYTE* pInputBuf, DWORD iInputBufLen, const BYTE* pOutputBuf,
                             DWORD iOutputBufLen)
{
    const uint64_t needed = (uint64_t{iInputBufLen} + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
    if (!pInputBuf || !pOutputBuf || iInputBufLen == 0 || iOutputBufLen < needed) {
        LogError(
            "CQELEncrypt::%s, Invalid Param, pInputBuf[0x%X], pOutputBuf[0x%X], iInputBufLen[%d], iOutputBufLen[%d]",
            pOperation, LogPtr(pInputBuf), LogPtr(pOutputBuf), iInputBufLen, iOutputBufLen);
        return nullptr;
    }
    return BorrowSession(pOperation);
}

// Replaces the field's content and fills the rest with zeros; changes nothing when the bytes do not fit.
template <size_t N>
bool Store(BYTE (&field)[N], DWORD& dwFieldLen, const BYTE* pBytes, DWORD dwLen)
{
    if (!pBytes || dwLen > N) {
        return false;
    }
    std::fill(std::copy_n(pBytes, dwLen, field), field + N, 0);
    dwFieldLen = dwLen;
    return true;
}

bool HandOut(const BYTE* pField, DWORD dwFieldLen, BYTE* pOut, DWORD* pOutLen)
{
    std::copy_n(pField, dwFieldLen, pOut);
    *pOutLen = dwFieldLen;
    return true;
}

using AesOperation = BOOL (CQelCryptInterface::*)(const BYTE*, DWORD, BYTE*, DWORD);

BOOL RunAesEcb(const char* pOperation, AesOperation operation, const AES_ECB_PARAM* lpAesParam)
{
    if (!lpAesParam || !lpAesParam->pInterface) {
        LogError("%s, Invalid Param, lpAesParam[0x%X]", pOperation, LogPtr(lpAesParam));
        return FALSE;
    }
    const AES_ECB_PARAM& param = *lpAesParam;
    if (!param.pInterface->SetAesCbcKey(param.pKey, static_cast<int>(param.dwKeyLen)) ||
        !(param.pInterface->*operation)(param.pIn, param.dwInLen, param.pOut, param.dwOutLen)) {
        LogError("%s, Failed, dwInLen[%d]", pOperation, param.dwInLen);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL CQELEncrypt::Generate(const char* pOperation)
{
    const SSLTransPtr pSession = BorrowSession(pOperation);
    if (pSession && !pSession->SSLTrans_GeneralRSAKey(m_byPubKey, &m_dwPubKeyLen, m_byPriKey, &m_dwPriKeyLen)) {
        LogError("CQELEncrypt::%s, SSLTrans_GeneralRSAKey FAILED", pOperation);
        return FALSE;
    }
    return pSession != nullptr;
}

BOOL CQELEncrypt::Generate2048(const char* pOperation)
{
    const SSLTransPtr pSession = BorrowSession(pOperation);
    if (pSession &&
        !pSession->SSLTrans_GeneralRSAKey2048(m_byPubKey2048, &m_dwPubKeyLen2048, m_byPriKey2048, &m_dwPriKeyLen2048)) {
        LogError("CQELEncrypt::%s, SSLTrans_GeneralRSAKey2048 FAILED", pOperation);
        return FALSE;
    }
    return pSession != nullptr;
}

BOOL CQELEncrypt::GeneratePublicKey(BYTE* pKey, DWORD* pKeyLen)
{
    return CheckParam(__func__, pKey && pKeyLen) && Generate(__func__) &&
           HandOut(m_byPubKey, m_dwPubKeyLen, pKey, pKeyLen);
}

BOOL CQELEncrypt::GeneratePublicKey2048(BYTE* pKey, DWORD* pKeyLen)
{
    return CheckParam(__func__, pKey && pKeyLen) && Generate2048(__func__) &&
           HandOut(m_byPubKey2048, m_dwPubKeyLen2048, pKey, pKeyLen);
}

BOOL CQELEncrypt::GenerateRSAKey(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen)
{
    return CheckParam(__func__, pPubKey && pPubKeyLen && pPriKey && pPriKeyLen) && Generate(__func__) &&
           HandOut(m_byPubKey, m_dwPubKeyLen, pPubKey, pPubKeyLen) &&
           HandOut(m_byPriKey, m_dwPriKeyLen, pPriKey, pPriKeyLen);
}

BOOL CQELEncrypt::GenerateRSAKey2048(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen)
{
    return CheckParam(__func__, pPubKey && pPubKeyLen && pPriKey && pPriKeyLen) && Generate2048(__func__) &&
           HandOut(m_byPubKey2048, m_dwPubKeyLen2048, pPubKey, pPubKeyLen) &&
           HandOut(m_byPriKey2048, m_dwPriKeyLen2048, pPriKey, pPriKeyLen);
}

BOOL CQELEncrypt::DecryptByPrivateKey(DWORD dwInLen, const BYTE* pIn, BYTE* pOut)
{
    const SSLTransPtr pSession = CheckParam(__func__, pIn && pOut) ? BorrowSession(__func__) : nullptr;
    return pSession && pSession->SSLTrans_DecryptByPrivateKey(dwInLen, pIn, pOut, m_byPriKey, m_dwPriKeyLen);
}

BOOL CQELEncrypt::DecryptByPrivateKey2048(DWORD dwInLen, const BYTE* pIn, BYTE* pOut)
{
    const SSLTransPtr pSession = CheckParam(__func__, pIn && pOut) ? BorrowSession(__func__) : nullptr;
    return pSession &&
           pSession->SSLTrans_DecryptByPrivateKey2048(dwInLen, pIn, pOut, m_byPriKey2048, m_dwPriKeyLen2048);
}

BOOL CQELEncrypt::SetPrivateKey(const BYTE* pKey, DWORD dwKeyLen)
{
    return CheckParam(__func__, Store(m_byPriKey, m_dwPriKeyLen, pKey, dwKeyLen));
}

BOOL CQELEncrypt::SetAesCbcKey(const BYTE* pKey, int iKeyLen)
{
    if (!Store(m_byAesKey, m_dwAesKeyLen, pKey, static_cast<DWORD>(iKeyLen))) {
        LogError("CQELEncrypt::SetAesCbcKey, pKey[0x%X], iKeyLen[%d]", LogPtr(pKey), iKeyLen);
        return FALSE;
    }
    return TRUE;
}

BOOL CQELEncrypt::SetAesCbcIv(const BYTE* pIv, int iIvLen)
{
    if (!Store(m_byAesIv, m_dwAesIvLen, pIv, static_cast<DWORD>(iIvLen))) {
        LogError("CQELEncrypt::SetAesCbcIv, pIv[0x%X], iIvLen[%d]", LogPtr(pIv), iIvLen);
        return FALSE;
    }
    return TRUE;
}

BOOL CQELEncrypt::AesCbcEncrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen)
{
    const SSLTransPtr pSession = BorrowAesSession(__func__, pInputBuf, iInputBufLen, pOutputBuf, iOutputBufLen);
    return pSession &&
           pSession->SSLTrans_AesCbcEncrypt(m_byAesKey, pInputBuf, pOutputBuf, iInputBufLen, m_dwAesKeyLen, m_byAesIv);
}

BOOL CQELEncrypt::AesCbcDecrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen)
{
    const SSLTransPtr pSession = BorrowAesSession(__func__, pInputBuf, iInputBufLen, pOutputBuf, iOutputBufLen);
    return pSession &&
           pSession->SSLTrans_AesCbcDecrypt(m_byAesKey, pInputBuf, pOutputBuf, iInputBufLen, m_dwAesKeyLen, m_byAesIv);
}

BOOL CQELEncrypt::AesEcbEncrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen)
{
    const SSLTransPtr pSession = BorrowAesSession(__func__, pInputBuf, iInputBufLen, pOutputBuf, iOutputBufLen);
    return pSession && pSession->SSLTrans_AesEcbEncrypt(m_byAesKey, pInputBuf, pOutputBuf, iInputBufLen, m_dwAesKeyLen);
}

BOOL CQELEncrypt::AesEcbDecrypt(const BYTE* pInputBuf, DWORD iInputBufLen, BYTE* pOutputBuf, DWORD iOutputBufLen)
{
    const SSLTransPtr pSession = BorrowAesSession(__func__, pInputBuf, iInputBufLen, pOutputBuf, iOutputBufLen);
    return pSession && pSession->SSLTrans_AesEcbDecrypt(m_byAesKey, pInputBuf, pOutputBuf, iInputBufLen, m_dwAesKeyLen);
}

CQelCryptInterface* Interim_CreateQELEncrypt()
{
    return new (kHeapPoolIndex) CQELEncrypt;
}

void Interim_DestroyQELEncrypt(CQelCryptInterface* pEncrypt)
{
    if (!pEncrypt) {
        LogError("Interim_DestroyQELEncrypt, pEncrypt == NULL");
        Utils_Assert();
    }
    delete pEncrypt;
}

BOOL Interim_EncryptByAesEcb(const AES_ECB_PARAM* lpAesParam)
{
    return RunAesEcb(__func__, &CQelCryptInterface::AesEcbEncrypt, lpAesParam);
}

BOOL Interim_DecryptByAesEcb(const AES_ECB_PARAM* lpAesParam)
{
    return RunAesEcb(__func__, &CQelCryptInterface::AesEcbDecrypt, lpAesParam);
}

}  // namespace Ostrel
