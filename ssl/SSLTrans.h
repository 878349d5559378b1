#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/SpreadCounter.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {

// What all sessions of one role share, until the process ends. Changed under the SSL library lock.
struct SSL_SHARED_CTX {
    std::atomic<SSL_CTX*> pCtx{nullptr};
    CSpreadCounter dwUseCount;  // sessions created; in slots, so that no line is moved for it under the lock
    BOOL bConfigured = FALSE;   // a TLS server's certificate is loaded; the other roles' CA file is
    BOOL bServerCALoaded = FALSE;
};

// The one implementation of CSSLTransInterface, which has the contracts. Other layers use that interface and its flat
// functions.
//
// Lock order: m_writeMutex, m_mutex, the SSL library lock. The verify callback takes the last inside a handshake, so
// nothing that runs under the library lock may take the other two.
class CSSLTrans final : public CSSLTransInterface {
public:
    CSSLTrans(BOOL bServerLink, BOOL bDTLS);
    CSSLTrans(const CSSLTrans&) = delete;
    CSSLTrans& operator=(const CSSLTrans&) = delete;
    ~CSSLTrans() override;

    // Loads both libraries and fills the function table, unless that has been done.
    static BOOL LoadSSLLib();

    // Makes sure that the role has its context.
    static BOOL CreateSSLTrans(BOOL bServerLink, DWORD dwSSLVersion);

    // Counts a session of the role in, without a lock, when the role has its context already; FALSE when not.
    static BOOL ReuseSharedCtx(BOOL bServerLink, DWORD dwSSLVersion);

    // These need the SSL library lock. The first makes clients trust the files in the core's CA directory.
    static BOOL SSLTrans_CTX_Load_CA();
    BOOL SSLInitClientParam(const SSL_TRANS_PARAM* pSSLParam);
    BOOL SSLInitTLSServerParam(const SSL_TRANS_PARAM* pSSLParam);
    BOOL SSLInitDTLSServerParam(const SSL_TRANS_PARAM* pSSLParam);

    BOOL IsDTLS() const { return m_bDTLS; }

    // Releases the connection object and the plaintext buffer.
    BOOL SSLTrans_free();

    void DetachSocket();
    BOOL DrainOutput(std::string& ciphertext);
    BOOL HasOutput();
    BOOL WriteCloseNotify();
    void SetUserData(void* pUserData);
    static void* GetUserData(const SSL* pSSL);

    int SSLTrans_Reserved() override;
    BOOL SSLTrans_new() override;
    BOOL SSLTrans_connect(ZRT_SOCKET fdSocket) override;
    BOOL SSLTrans_shutdown() override;
    BOOL SSLTrans_accept(ZRT_SOCKET fdSocket) override;
    BOOL SSLTrans_accept_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout) override;
    BOOL SSLTrans_SynAccept_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout) override;
    int SSLTrans_write(const BYTE* pData, DWORD dwLen) override;
    int SSLTrans_read(BYTE* pBuf, int iBufLen, BOOL* pbAllRead) override;
    BOOL SSLTrans_connect_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout) override;
    int SSLTrans_write_with_timeout(ZRT_SOCKET fdSocket, const BYTE* pData, int iLen, int iTimeout) override;
    int SSLTrans_read_with_timeout(ZRT_SOCKET fdSocket, BYTE* pBuf, int iBufLen, int iTimeout) override;
    int SSLTrans_read_with_BIO(const BYTE* pReceived, DWORD dwCount, BYTE* pOut, DWORD dwOutLen, int* piState) override;
    int SSLTrans_write_with_BIO(const BYTE* pData, DWORD dwLen, BYTE* pOut, DWORD dwOutLen) override;
    BIO* SSLTrans_BIO_new(const BIO_METHOD* pMethod) override;
    const BIO_METHOD* SSLTrans_BIO_s_mem() override;
    void SSLTrans_set_bio(SSL* pSSL, BIO* pReadBio, BIO* pWriteBio) override;
    int SSLTrans_BIO_read(BIO* pBio, void* pBuf, int iLen) override;
    int SSLTrans_BIO_write(BIO* pBio, const void* pData, int iLen) override;
    BOOL SSL_BIO_set_read_write() override;
    BIO* SSLTrans_BIO_new_dgram(ZRT_SOCKET fdSocket, int iCloseFlag) override;
    int SSLTrans_CTX_set_alpn_protos(const BYTE* pList, DWORD dwLen) override;
    int SSLTrans_set_alpn_protos(const BYTE* pList, DWORD dwLen) override;
    long SSLTrans_set_tlsext_host_name(const char* pHost) override;
    void SSLTrans_CTX_set_alpn_select_cb(SSLAlpnSelectCallback fnSelect, void* pArg) override;
    int SSLTrans_select_next_proto(BYTE** ppOut, BYTE* pOutLen, const BYTE* pServerList, DWORD dwServerLen,
                                   const BYTE* pClientList, DWORD dwClientLen) override;
    void SSLTrans_get0_alpn_selected(const BYTE** ppData, DWORD* pdwLen) override;
    int SSLTrans_CTX_use_certificate_file(const char* pFile, int iType) override;
    int SSLTrans_CTX_use_PrivateKey_file(const char* pFile, int iType) override;
    int SSLTrans_CTX_check_private_key() override;
    void SSLTrans_CTX_set_verify(int iMode, SSLVerifyCallback fnVerify) override;
    int SSLTrans_CTX_load_verify_locations(const char* pPath) override;
    long SSLTrans_CTX_ctrl(int cmd, long larg, void* parg) override;
    int SSLTrans_set_cipher_list(const char* pList) override;
    int SSLTrans_CTX_set_cipher_list(const char* pList) override;
    int SSLTrans_CTX_set_default_verify_paths() override;
    int SSLTrans_CTX_set_ecdhparam() override;
    void SSLTrans_CTX_set_cookie_generate_cb(SSLCookieGenerateCallback fnGenerate) override;
    void SSLTrans_CTX_set_cookie_verify_cb(SSLCookieVerifyCallback fnVerify) override;
    BYTE* SSLTrans_HMAC_SM3(const void* pKey, int iKeyLen, const BYTE* pData, size_t len, BYTE* pOut,
                            DWORD* pdwOutLen) override;
    BYTE* SSLTrans_HMAC_SHA(DWORD enumType, const void* pKey, int iKeyLen, const BYTE* pData, size_t len, BYTE* pOut,
                            DWORD* pdwOutLen) override;
    BOOL SSLTrans_SHA256Init(SHA256_CTX* pCtx) override;
    BOOL SSLTrans_SHA256Update(SHA256_CTX* pCtx, const void* pData, size_t len) override;
    BOOL SSLTrans_SHA256Final(BYTE* pOut, SHA256_CTX* pCtx) override;
    BYTE* SSLTrans_SHA256(const BYTE* pData, size_t len, BYTE* pOut) override;
    BYTE* SSLTrans_SHA384(const BYTE* pData, size_t len, BYTE* pOut) override;
    BYTE* SSLTrans_SHA512(const BYTE* pData, size_t len, BYTE* pOut) override;
    BYTE* SSLTrans_MD5(const BYTE* pData, size_t len, BYTE* pOut) override;
    int SSLTrans_PKCS5_PBKDF2_HMAC_SHA256(const char* pPassword, int iPasswordLen, const BYTE* pSalt, int iSaltLen,
                                          int iIterations, int iKeyLen, BYTE* pOut) override;
    int SSLTrans_PKCS5_PBKDF2_HMAC_SM3(const char* pPassword, int iPasswordLen, const BYTE* pSalt, int iSaltLen,
                                       int iIterations, int iKeyLen, BYTE* pOut) override;
    BOOL SSLTrans_GenerateECDHPubPriKey(DWORD dwCurve, BYTE* pPoint, DWORD* pdwPointLen, BYTE* pPriKey,
                                        DWORD* pdwPriKeyLen, BYTE* pPubKey, DWORD* pdwPubKeyLen) override;
    BOOL SSLTrans_ECDHComputeShareKey(DWORD dwCurve, BYTE* pSecret, DWORD* pdwSecretLen, const BYTE* pPriKey,
                                      DWORD dwPriKeyLen, const BYTE* pPeerPoint, DWORD dwPeerPointLen) override;
    BOOL SSLTrans_ECCDHComputeShareKey(DWORD dwCurve, BYTE* pSecret, DWORD* pdwSecretLen, const BYTE* pPriKey,
                                       DWORD dwPriKeyLen, const BYTE* pPeerKey, DWORD dwPeerKeyLen) override;
    BOOL SSLTrans_ChaCha20(BYTE* pOut, DWORD* pdwOutLen, const BYTE* pIn, DWORD dwInLen, const BYTE* pKey,
                           DWORD dwCounter, const BYTE* pNonce) override;
    BOOL SSLTrans_GeneralRSAKey(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen) override;
    BOOL SSLTrans_GeneralRSAKey2048(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen) override;
    BOOL SSLTrans_DecryptByPrivateKey(DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                                      DWORD dwPriKeyLen) override;
    BOOL SSLTrans_DecryptByPrivateKey2048(DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                                          DWORD dwPriKeyLen) override;
    BOOL SSLTrans_GenerateSM2Key(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen) override;
    BOOL SSLTrans_AesCbcEncrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen,
                                BYTE* pIv) override;
    BOOL SSLTrans_AesCbcDecrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen,
                                const BYTE* pIv) override;
    BOOL SSLTrans_AesEcbEncrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen) override;
    BOOL SSLTrans_AesEcbDecrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen) override;
    BOOL SSLTrans_SM2Encrypt(SSL_SM2_PARAM* lpSM2Param) override;
    BOOL SSLTrans_SM2Decrypt(SSL_SM2_PARAM* lpSM2Param) override;
    BOOL SSLTrans_SM3(const BYTE* pData, size_t len, BYTE* pOut) override;
    BOOL SSLTrans_SM4(SSL_SM4_PARAM* lpSM4Param, BOOL bEncrypt) override;
    BOOL SSLTrans_AesGcmEncrypt(BYTE* pOut, DWORD* pdwOutLen, BYTE* pTag, DWORD dwTagLen, DWORD dwCipherType,
                                const BYTE* pAesKey, const BYTE* pInput, int iInputLen) override;
    BOOL SSLTrans_AesGcmDecrypt(BYTE* pOut, DWORD* pdwOutLen, const BYTE* pTag, DWORD dwTagLen, DWORD dwCipherType,
                                const BYTE* pAesKey, const BYTE* pInput, int iInputLen) override;
    BOOL SSLTrans_RAND_Bytes(BYTE* pBuf, int iCount) override;
    long SSLTrans_ctrl(int cmd, long larg, void* parg, int iFallback) override;
    int SSLTrans_ASN1EncodeOctetString(const BYTE* pContent, int iLen, BYTE* pOut, int iOutLen) override;
    int SSLTrans_ASN1DecodeOctetString(const BYTE* pDer, int iLen, BYTE* pOut, int iOutLen) override;
    SSL* SSLTrans_GetSSL() override;
    SSL_CTX* SSLTrans_GetSSLCtx() override;

    // For the unloading of the library, when no session is left.
    static void FreeSharedContexts();
    static void FreeFetchedDigests();

private:
    enum class Transport { Socket, Memory };
    struct Outcome;

    static SSL_SHARED_CTX& SharedCtx(BOOL bServerLink, BOOL bDTLS);
    static BOOL SSLCtxInit(BOOL bServerLink, DWORD dwSSLVersion);

    BOOL ConfigureMutualClient(const SSL_TRANS_PARAM& param);
    BOOL CheckServerParam(const char* pOperation, const SSL_TRANS_PARAM* pSSLParam) const;
    BOOL LoadCAFile(const char* pOperation, const char* pFile);
    BOOL LoadServerCertificate(const char* pOperation, const SSL_TRANS_PARAM& param);
    BOOL ConfigureServerConnection();

    // Runs one OpenSSL call on the connection, under m_mutex, and classifies its result.
    template <typename Call>
    Outcome Run(Transport transport, Call call);

    // 1 when the socket is ready, 0 after the time-out, -1 on failure and once the socket has been detached.
    int AwaitSocket(ZRT_SOCKET fdSocket, bool bWritable, DWORD dwTimeout) const;

    BOOL BeginHandshake(const char* pOperation, ZRT_SOCKET fdSocket);
    BOOL BindSocket(const char* pOperation, ZRT_SOCKET fdSocket);
    BOOL RequireServerName();
    BOOL AcceptWithin(const char* pOperation, ZRT_SOCKET fdSocket, DWORD dwTimeout);
    BOOL SwitchToMemory(const char* pOperation, ZRT_SOCKET fdSocket);
    BOOL FinishHandshake(const char* pOperation, ZRT_SOCKET fdSocket);
    BOOL AbandonHandshake();
    void LogFailure(const char* pOperation, ZRT_SOCKET fdSocket, const Outcome& outcome) const;
    void LogWaitFailure(const char* pOperation, ZRT_SOCKET fdSocket, int iReady, DWORD dwTimeout) const;

    int WriteRecords(const char* pOperation, ZRT_SOCKET fdSocket, const BYTE* pData, int iLen, DWORD dwTimeout);
    Outcome ReadRecord();
    int TakeHeld(BYTE* pBuf, int iBufLen);
    long PendingOutput() const;  // the caller holds m_mutex

    // For the steps of a one-shot operation: gives bDone, and logs the complaint when that is false.
    bool Check(bool bDone, const char* pOperation, const char* pComplaint) const;

    BOOL MakeAesKey(const char* pOperation, bool bEncrypt, const BYTE* pKey, int iKeyLen, AES_KEY& schedule) const;
    BOOL CheckAesBuffers(const char* pOperation, const BYTE* pIn, const BYTE* pOut, int nLength) const;
    BOOL GenerateRSAKey(const char* pOperation, int iBits, BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey,
                        DWORD* pdwPriKeyLen) const;
    BOOL DecryptRSA(const char* pOperation, DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                    DWORD dwPriKeyLen) const;

    const BOOL m_bServer;
    SSL_SHARED_CTX* const m_pCtxBlock;
    SSL_CTX* const m_pSelfCtx;
    SSL* m_pSSL = nullptr;

    // The part of a record that SSLTrans_read has not handed out yet. The reading thread's own.
    CoreArrayPtr m_pDataBuf;
    DWORD m_dwDataBufLen = 0;
    DWORD m_dwDataLen = 0;
    DWORD m_dwDataOffset = 0;

    ZRT_SOCKET m_iSocket = ZRT_INVALID_SOCKET;
    BIO* m_pReadBio = nullptr;  // both m_mutex; m_pSSL owns them
    BIO* m_pWriteBio = nullptr;
    const BOOL m_bDTLS;

    void* m_pUserData = nullptr;
    std::string m_serverName;
    bool m_bVerifiesServer = false;
    std::optional<BYTE> m_serverVerifyMode;
    bool m_bHasServerCertificate = false;  // m_pSSL has the context's

    std::mutex m_writeMutex;    // held for a whole write: OpenSSL wants an unfinished record repeated before any other
    std::mutex m_mutex;         // held for each OpenSSL call that moves data, never for a wait
    bool m_bBroken = false;     // m_mutex; a fatal error forbids the close notification
    bool m_bSaidClose = false;  // m_mutex; the close notification has been written
    std::atomic<bool> m_bDetached{false};
};

}  // namespace Ostrel
