#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "ssl/OpenSSLTypes.h"
#include "ssl/SSLTransTypes.h"

namespace Ostrel {

// A TLS or DTLS connection, and a toolbox of one-shot cryptography that needs no connection. The order of the
// operations is the exported virtual table.
//
//   Client:      Interim_CreateSSLTransEx, SSLTrans_new, Interim_SetSSLClientParam, ALPN and server name, connect.
//   TLS server:  Interim_CreateSSLServerEx, SSLTrans_CTX_set_alpn_select_cb, SSLTrans_new, Interim_SetSSLServerParam,
//                accept.
//   DTLS server: Interim_CreateSSLServerEx, Interim_SetSSLServerParam, the cookie callbacks; the caller makes its
//                connections from SSLTrans_GetSSLCtx through COpenSSLAPI.
//
// All sessions of one role share one context, which the SSLTrans_CTX_ operations change for all of them.
//
// Threads: one thread sets a session up and runs its handshake. After that one thread may read while others write, as
// long as the socket does not block. Any number of threads may run one-shot operations on one session. The session
// never owns its socket. Time-outs are in milliseconds.
class QUARN_API CSSLTransInterface {
public:
    CSSLTransInterface();
    CSSLTransInterface(const CSSLTransInterface&);
    CSSLTransInterface& operator=(const CSSLTransInterface&);
    virtual ~CSSLTransInterface();

    virtual int SSLTrans_Reserved() = 0;

    // Makes the connection object, replacing an earlier one. A failed handshake and SSLTrans_shutdown release it.
    // Neither this nor SSLTrans_shutdown may run beside a read or write.
    virtual BOOL SSLTrans_new() = 0;

    // The handshakes without a time-out need a blocking socket; the others make it non-blocking. SSLTrans_accept and
    // SSLTrans_accept_with_timeout leave the session in memory-BIO mode, the rest leave it on the socket.
    virtual BOOL SSLTrans_connect(ZRT_SOCKET fdSocket) = 0;
    virtual BOOL SSLTrans_shutdown() = 0;
    virtual BOOL SSLTrans_accept(ZRT_SOCKET fdSocket) = 0;
    virtual BOOL SSLTrans_accept_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout) = 0;
    virtual BOOL SSLTrans_SynAccept_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout) = 0;

    // The whole length or -1. Waits without limit.
    virtual int SSLTrans_write(const BYTE* pData, DWORD dwLen) = 0;

    // Bytes of at most one record, or -1. *pbAllRead is FALSE while more can be had without waiting for the socket.
    // After a result of 0 the system error is ZRT_EWOULDBLOCK when nothing has come yet and 0 when the peer has closed;
    // after -1 it is never ZRT_EWOULDBLOCK.
    virtual int SSLTrans_read(BYTE* pBuf, int iBufLen, BOOL* pbAllRead) = 0;

    // A wait that begins within the time-out may itself last that long.
    virtual BOOL SSLTrans_connect_with_timeout(ZRT_SOCKET fdSocket, DWORD dwTimeout) = 0;

    // The bytes sent, fewer when the socket took nothing for iTimeout (-1: no limit), or -1. After a short result the
    // connection can only go on with the rest of the same buffer.
    virtual int SSLTrans_write_with_timeout(ZRT_SOCKET fdSocket, const BYTE* pData, int iLen, int iTimeout) = 0;

    // Bytes of at most one record, 0 after the time-out (-1: do not wait) or the peer's close, or -1.
    virtual int SSLTrans_read_with_timeout(ZRT_SOCKET fdSocket, BYTE* pBuf, int iBufLen, int iTimeout) = 0;

    // Memory-BIO mode. With *piState 0 it first takes in the received bytes (pOut may be the same buffer). A positive
    // result is plaintext and sets *piState to 1: call again, until the result is -1 (more bytes are needed) or 0 (the
    // connection has ended, by the peer's close or a fatal error). What the connection answers by itself meanwhile (an
    // alert, a handshake message) waits for Interim_DrainSSLOutput; see Interim_HasSSLOutput.
    virtual int SSLTrans_read_with_BIO(const BYTE* pReceived, DWORD dwCount, BYTE* pOut, DWORD dwOutLen,
                                       int* piState) = 0;

    // Memory-BIO mode. Encrypts all of the data and gives as much ciphertext as fits, or 0 on failure; see
    // Interim_DrainSSLOutput. The caller must send the results in the order of the calls.
    virtual int SSLTrans_write_with_BIO(const BYTE* pData, DWORD dwLen, BYTE* pOut, DWORD dwOutLen) = 0;

    virtual BIO* SSLTrans_BIO_new(const BIO_METHOD* pMethod) = 0;
    virtual const BIO_METHOD* SSLTrans_BIO_s_mem() = 0;
    virtual void SSLTrans_set_bio(SSL* pSSL, BIO* pReadBio, BIO* pWriteBio) = 0;
    virtual int SSLTrans_BIO_read(BIO* pBio, void* pBuf, int iLen) = 0;
    virtual int SSLTrans_BIO_write(BIO* pBio, const void* pData, int iLen) = 0;

    // Switches to memory-BIO mode, unless that has been done.
    virtual BOOL SSL_BIO_set_read_write() = 0;
    virtual BIO* SSLTrans_BIO_new_dgram(ZRT_SOCKET fdSocket, int iCloseFlag) = 0;

    // ALPN lists are in wire form. These two give 0 for success.
    virtual int SSLTrans_CTX_set_alpn_protos(const BYTE* pList, DWORD dwLen) = 0;
    virtual int SSLTrans_set_alpn_protos(const BYTE* pList, DWORD dwLen) = 0;

    // 1 for success. A client that verifies also requires this name of the server's certificate, unless it is an IP
    // address.
    virtual long SSLTrans_set_tlsext_host_name(const char* pHost) = 0;

    // The callback serves every connection of the role and runs inside the handshake; Interim_GetSSLUserData tells it
    // whose.
    virtual void SSLTrans_CTX_set_alpn_select_cb(SSLAlpnSelectCallback fnSelect, void* pArg) = 0;
    virtual int SSLTrans_select_next_proto(BYTE** ppOut, BYTE* pOutLen, const BYTE* pServerList, DWORD dwServerLen,
                                           const BYTE* pClientList, DWORD dwClientLen) = 0;
    virtual void SSLTrans_get0_alpn_selected(const BYTE** ppData, DWORD* pdwLen) = 0;

    // These pass OpenSSL's arguments and results through.
    virtual int SSLTrans_CTX_use_certificate_file(const char* pFile, int iType) = 0;
    virtual int SSLTrans_CTX_use_PrivateKey_file(const char* pFile, int iType) = 0;
    virtual int SSLTrans_CTX_check_private_key() = 0;
    virtual void SSLTrans_CTX_set_verify(int iMode, SSLVerifyCallback fnVerify) = 0;
    virtual int SSLTrans_CTX_load_verify_locations(const char* pPath) = 0;
    virtual long SSLTrans_CTX_ctrl(int cmd, long larg, void* parg) = 0;
    virtual int SSLTrans_set_cipher_list(const char* pList) = 0;  // both also prefer the server's order
    virtual int SSLTrans_CTX_set_cipher_list(const char* pList) = 0;
    virtual int SSLTrans_CTX_set_default_verify_paths() = 0;  // does nothing
    virtual int SSLTrans_CTX_set_ecdhparam() = 0;
    virtual void SSLTrans_CTX_set_cookie_generate_cb(SSLCookieGenerateCallback fnGenerate) = 0;
    virtual void SSLTrans_CTX_set_cookie_verify_cb(SSLCookieVerifyCallback fnVerify) = 0;

    // HMACs and one-call digests give pOut, or null on failure. enumType is one of kHmacSha*.
    virtual BYTE* SSLTrans_HMAC_SM3(const void* pKey, int iKeyLen, const BYTE* pData, size_t len, BYTE* pOut,
                                    DWORD* pdwOutLen) = 0;
    virtual BYTE* SSLTrans_HMAC_SHA(DWORD enumType, const void* pKey, int iKeyLen, const BYTE* pData, size_t len,
                                    BYTE* pOut, DWORD* pdwOutLen) = 0;
    virtual BOOL SSLTrans_SHA256Init(SHA256_CTX* pCtx) = 0;
    virtual BOOL SSLTrans_SHA256Update(SHA256_CTX* pCtx, const void* pData, size_t len) = 0;
    virtual BOOL SSLTrans_SHA256Final(BYTE* pOut, SHA256_CTX* pCtx) = 0;
    virtual BYTE* SSLTrans_SHA256(const BYTE* pData, size_t len, BYTE* pOut) = 0;
    virtual BYTE* SSLTrans_SHA384(const BYTE* pData, size_t len, BYTE* pOut) = 0;
    virtual BYTE* SSLTrans_SHA512(const BYTE* pData, size_t len, BYTE* pOut) = 0;
    virtual BYTE* SSLTrans_MD5(const BYTE* pData, size_t len, BYTE* pOut) = 0;

    // Only 1 is success: -1 means that the library lacks the digest.
    virtual int SSLTrans_PKCS5_PBKDF2_HMAC_SHA256(const char* pPassword, int iPasswordLen, const BYTE* pSalt,
                                                  int iSaltLen, int iIterations, int iKeyLen, BYTE* pOut) = 0;
    virtual int SSLTrans_PKCS5_PBKDF2_HMAC_SM3(const char* pPassword, int iPasswordLen, const BYTE* pSalt, int iSaltLen,
                                               int iIterations, int iKeyLen, BYTE* pOut) = 0;

    // dwCurve is one of kCurve*. Gives the uncompressed point, the SEC 1 private key and, for kCurveP256 only, the
    // SubjectPublicKeyInfo; each output needs 512 bytes.
    virtual BOOL SSLTrans_GenerateECDHPubPriKey(DWORD dwCurve, BYTE* pPoint, DWORD* pdwPointLen, BYTE* pPriKey,
                                                DWORD* pdwPriKeyLen, BYTE* pPubKey, DWORD* pdwPubKeyLen) = 0;

    // The secret is the shared point's x: 48 bytes on P-384, else 32. The first takes the peer's point, the second its
    // SubjectPublicKeyInfo.
    virtual BOOL SSLTrans_ECDHComputeShareKey(DWORD dwCurve, BYTE* pSecret, DWORD* pdwSecretLen, const BYTE* pPriKey,
                                              DWORD dwPriKeyLen, const BYTE* pPeerPoint, DWORD dwPeerPointLen) = 0;
    virtual BOOL SSLTrans_ECCDHComputeShareKey(DWORD dwCurve, BYTE* pSecret, DWORD* pdwSecretLen, const BYTE* pPriKey,
                                               DWORD dwPriKeyLen, const BYTE* pPeerKey, DWORD dwPeerKeyLen) = 0;

    // 32-byte key, 12-byte nonce. Each of the four counter bytes is dwCounter modulo 255.
    virtual BOOL SSLTrans_ChaCha20(BYTE* pOut, DWORD* pdwOutLen, const BYTE* pIn, DWORD dwInLen, const BYTE* pKey,
                                   DWORD dwCounter, const BYTE* pNonce) = 0;

    // RSA keys are PKCS#1 DER: 140 and at most 1024 bytes for 1024 bits, 270 and at most 2048 for 2048.
    virtual BOOL SSLTrans_GeneralRSAKey(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen) = 0;
    virtual BOOL SSLTrans_GeneralRSAKey2048(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen) = 0;

    // PKCS#1 v1.5. pOut needs kRsa1024PlainSize or kRsa2048PlainSize bytes, by the key; the length is not reported.
    virtual BOOL SSLTrans_DecryptByPrivateKey(DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                                              DWORD dwPriKeyLen) = 0;
    virtual BOOL SSLTrans_DecryptByPrivateKey2048(DWORD dwInLen, const BYTE* pIn, BYTE* pOut, const BYTE* pPriKey,
                                                  DWORD dwPriKeyLen) = 0;

    virtual BOOL SSLTrans_GenerateSM2Key(BYTE* pPubKey, DWORD* pdwPubKeyLen, BYTE* pPriKey, DWORD* pdwPriKeyLen) = 0;

    // A key length of 16 means AES-128; with any other, 32 bytes of key are read. Encryption fills a last partial block
    // with zeros and writes it whole; decryption takes whole blocks only. CBC encryption leaves the last block in pIv.
    virtual BOOL SSLTrans_AesCbcEncrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen,
                                        BYTE* pIv) = 0;
    virtual BOOL SSLTrans_AesCbcDecrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen,
                                        const BYTE* pIv) = 0;
    virtual BOOL SSLTrans_AesEcbEncrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen) = 0;
    virtual BOOL SSLTrans_AesEcbDecrypt(const BYTE* pKey, const BYTE* pIn, BYTE* pOut, int nLength, int iKeyLen) = 0;

    // The ciphertext is C1, C3 and C2, unframed: kSm2Overhead bytes longer than the plaintext.
    virtual BOOL SSLTrans_SM2Encrypt(SSL_SM2_PARAM* lpSM2Param) = 0;
    virtual BOOL SSLTrans_SM2Decrypt(SSL_SM2_PARAM* lpSM2Param) = 0;
    virtual BOOL SSLTrans_SM3(const BYTE* pData, size_t len, BYTE* pOut) = 0;
    virtual BOOL SSLTrans_SM4(SSL_SM4_PARAM* lpSM4Param, BOOL bEncrypt) = 0;

    // AES-128-GCM (dwCipherType 0) with a 16-byte tag. The IV is a constant, so a key must serve one message only.
    // After a failed decryption pOut holds bytes that nothing vouches for.
    virtual BOOL SSLTrans_AesGcmEncrypt(BYTE* pOut, DWORD* pdwOutLen, BYTE* pTag, DWORD dwTagLen, DWORD dwCipherType,
                                        const BYTE* pAesKey, const BYTE* pInput, int iInputLen) = 0;
    virtual BOOL SSLTrans_AesGcmDecrypt(BYTE* pOut, DWORD* pdwOutLen, const BYTE* pTag, DWORD dwTagLen,
                                        DWORD dwCipherType, const BYTE* pAesKey, const BYTE* pInput, int iInputLen) = 0;

    virtual BOOL SSLTrans_RAND_Bytes(BYTE* pBuf, int iCount) = 0;
    virtual long SSLTrans_ctrl(int cmd, long larg, void* parg, int iFallback) = 0;

    // The length written, or -1.
    virtual int SSLTrans_ASN1EncodeOctetString(const BYTE* pContent, int iLen, BYTE* pOut, int iOutLen) = 0;
    virtual int SSLTrans_ASN1DecodeOctetString(const BYTE* pDer, int iLen, BYTE* pOut, int iOutLen) = 0;

    virtual SSL* SSLTrans_GetSSL() = 0;
    virtual SSL_CTX* SSLTrans_GetSSLCtx() = 0;
};

// A client session (versions 0 to 5) or a server session (0 to 6, or 10 and 11 with bDTLS). The first one loads
// OpenSSL, and the first of each role fixes that role's version until the process ends. Null on failure, with last
// error 17, 41, 156 or 157; success leaves the last error alone.
CSSLTransInterface* Interim_CreateSSLTransEx(DWORD dwSSLVersion);
CSSLTransInterface* Interim_CreateSSLServerEx(DWORD dwSSLVersion, BOOL bDTLS);

// No other thread may be using the session. One that is still on its socket sends a close notification first.
void Interim_DestroySSLTrans(CSSLTransInterface* pSSLTrans);

// dwDataLen is the record's size. They fail with 17, or with 147 for a file that OpenSSL refuses. A role's first CA
// file, and the first certificate of a TLS server, serve every later session.
BOOL Interim_SetSSLClientParam(CSSLTransInterface* pSSLTrans, const SSL_TRANS_PARAM* pSSLParam, DWORD dwDataLen);
BOOL Interim_SetSSLServerParam(CSSLTransInterface* pSSLTrans, const SSL_TRANS_PARAM* pSSLParam, DWORD dwDataLen);

// Call this before closing a socket whose session lives on, lest the session write to whatever gets the descriptor
// next. Once it returns the session does no more I/O on the socket: handshakes, reads and writes on it fail, also those
// that other threads are waiting in. Memory-BIO mode goes on working. Null is ignored.
void Interim_DetachSSLSocket(CSSLTransInterface* pSSLTrans);

// Appends the ciphertext that SSLTrans_write_with_BIO had no room for, or that a read made. Fails only when memory is
// short.
BOOL Interim_DrainSSLOutput(CSSLTransInterface* pSSLTrans, std::string& ciphertext);

// Whether a session in memory-BIO mode holds ciphertext for the peer: after a read, answers that its peer waits for.
BOOL Interim_HasSSLOutput(CSSLTransInterface* pSSLTrans);

// Memory-BIO mode: puts the close notification behind the output that is waiting, for Interim_DrainSSLOutput. A read
// may run beside it, and goes on taking what the peer sends; nothing can be encrypted after it. Later calls write
// nothing more. FALSE, with nothing written, when the session has failed: a failure must not pass for an orderly end.
BOOL Interim_WriteSSLCloseNotify(CSSLTransInterface* pSSLTrans);

// Lets a callback of the shared context find the owner of the connection that it serves. Set it before the handshake.
void Interim_SetSSLUserData(CSSLTransInterface* pSSLTrans, void* pUserData);
void* Interim_GetSSLUserData(const SSL* pSSL);

// The core's own session, for one-shot operations only, with OpenSSL loaded; or null. Valid until the last Fini.
CSSLTransInterface* Interim_GetCryptionIns();

// A client session of version 0; null with last error 3 while the core is not running.
CSSLTransInterface* CoreBase_CreateSSLTrans();
void CoreBase_DestroySSLTrans(CSSLTransInterface* pSSLTrans);

// Owns a session, as in: const SSLTransPtr session(CoreBase_CreateSSLTrans());
struct SSLTransDeleter {
    void operator()(CSSLTransInterface* pSSLTrans) const { Interim_DestroySSLTrans(pSSLTrans); }
};
using SSLTransPtr = std::unique_ptr<CSSLTransInterface, SSLTransDeleter>;

}  // namespace Ostrel
