#include "src/Depend/Encrypt/RSAKey.h"

#include <algorithm>

#include "runtime/Clock.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"
#include "src/Depend/Encrypt/QelCryptInterface.h"

namespace Ostrel {
namespace {

constexpr DWORD kKeyLifetime = 60000;
constexpr DWORD kExitCheckStep = 10;

}  // namespace

CRSAKey::~CRSAKey()
{
    Stop();
}

BOOL CRSAKey::Start()
{
    if (m_bInitSucc) {
        return TRUE;
    }
    if (!CreateRSAKey()) {
        LogError("CRSAKey::Start, CreateRSAKey Failed");
        return FALSE;
    }
    m_bExit = false;
    if (!m_hUpdateThread.Start([this] { UpdateKey(); })) {
        LogError("CRSAKey::Start, ZRT_Thread_Create Failed, syserror[%d]", ZRT_GetSystemLastError());
        return FALSE;
    }
    m_bInitSucc = true;
    return TRUE;
}

BOOL CRSAKey::Stop()
{
    m_bInitSucc = false;
    m_bExit = true;
    m_hUpdateThread.Join();
    return TRUE;
}

// The pair is made aside, so that readers neither wait for it nor are left with half of one.
BOOL CRSAKey::CreateRSAKey()
{
    const QelCryptPtr pEncrypt(Interim_CreateQELEncrypt());
    if (!pEncrypt) {
        LogError("CRSAKey::CreateRSAKey, Interim_CreateQELEncrypt Failed");
        return FALSE;
    }
    KeyPair pair{};
    if (!pEncrypt->GenerateRSAKey(pair.byPubKey, &pair.dwPubKeyLen, pair.byPriKey, &pair.dwPriKeyLen)) {
        LogError("CRSAKey::CreateRSAKey, GenerateRSAKey Failed");
        return FALSE;
    }
    const std::lock_guard lock(m_hKeyLock);
    m_pair = pair;
    return TRUE;
}

BOOL CRSAKey::GetRSAKey(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen) const
{
    if (!m_bInitSucc) {
        LogError("CRSAKey::GetRSAKey, m_bInitSucc is False");
        return FALSE;
    }
    if (!pPubKey || !pPubKeyLen || !pPriKey || !pPriKeyLen) {
        LogError("CRSAKey::GetRSAKey, Invalid Param");
        return FALSE;
    }
    const std::lock_guard lock(m_hKeyLock);
    std::copy_n(m_pair.byPubKey, m_pair.dwPubKeyLen, pPubKey);
    std::copy_n(m_pair.byPriKey, m_pair.dwPriKeyLen, pPriKey);
    *pPubKeyLen = m_pair.dwPubKeyLen;
    *pPriKeyLen = m_pair.dwPriKeyLen;
    return TRUE;
}

BOOL CRSAKey::DecryptData(const BYTE* pPriKey, DWORD dwPriKeyLen, const BYTE* pInputBuf, DWORD dwInputBufLen,
                          BYTE* pOutputBuf, DWORD* pOutputBufLen)
{
    if (!pPriKey || !pInputBuf || !pOutputBuf || !pOutputBufLen) {
        LogError("CRSAKey::DecryptData, Invalid Param");
        return FALSE;
    }
    const QelCryptPtr pEncrypt(Interim_CreateQELEncrypt());
    if (!pEncrypt || !pEncrypt->SetPrivateKey(pPriKey, dwPriKeyLen) ||
        !pEncrypt->DecryptByPrivateKey(dwInputBufLen, pInputBuf, pOutputBuf)) {
        LogError("CRSAKey::DecryptData, DecryptByPrivateKey Failed, dwInputBufLen[%d]", dwInputBufLen);
        return FALSE;
    }
    return TRUE;
}

void CRSAKey::UpdateKey()
{
    for (DWORD dwRenewed = ZRT_GetTimeTick(); !m_bExit; ZRT_Sleep(kExitCheckStep)) {
        if (ZRT_GetTimeTick() - dwRenewed < kKeyLifetime) {
            continue;
        }
        if (!CreateRSAKey()) {
            LogError("CRSAKey::UpdateKey, CreateRSAKey Failed");
            Utils_Assert();
        }
        dwRenewed = ZRT_GetTimeTick();
    }
}

}  // namespace Ostrel
