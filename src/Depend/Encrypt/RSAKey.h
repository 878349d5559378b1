#pragma once

#include <atomic>
#include <mutex>

#include "quarn/types.h"
#include "runtime/JoiningThread.h"

namespace Ostrel {

// The 1024-bit key pair that secure links offer their peers, replaced every minute by a thread of its own. The core
// owns the one instance (GetRSAEncrypt). Start and Stop are the owner's; any thread may call the rest.
class CRSAKey {
public:
    static constexpr DWORD kPubKeySize = 256;
    static constexpr DWORD kPriKeySize = 1024;

    CRSAKey() = default;
    virtual ~CRSAKey();

    BOOL Start();
    BOOL Stop();

    // Replaces the pair. The old one stays on failure.
    BOOL CreateRSAKey();

    // Copies the current pair, as PKCS#1 DER, to buffers of kPubKeySize and kPriKeySize bytes. Keep the private key:
    // the pair may have changed by the time the peer answers.
    BOOL GetRSAKey(BYTE* pPubKey, DWORD* pPubKeyLen, BYTE* pPriKey, DWORD* pPriKeyLen) const;

    // Decrypts with the given key. pOutputBuf needs 117 bytes whatever the caller expects, since the peer chooses the
    // length; that length is not reported, and *pOutputBufLen is neither read nor written.
    static BOOL DecryptData(const BYTE* pPriKey, DWORD dwPriKeyLen, const BYTE* pInputBuf, DWORD dwInputBufLen,
                            BYTE* pOutputBuf, DWORD* pOutputBufLen);

private:
    struct KeyPair {
        BYTE byPubKey[kPubKeySize];
        BYTE byPriKey[kPriKeySize];
        DWORD dwPubKeyLen;
        DWORD dwPriKeyLen;
    };

    void UpdateKey();

    KeyPair m_pair{};  // m_hKeyLock
    mutable std::mutex m_hKeyLock;
    CJoiningThread m_hUpdateThread;
    std::atomic<bool> m_bExit{false};
    std::atomic<bool> m_bInitSucc{false};
};

}  // namespace Ostrel
