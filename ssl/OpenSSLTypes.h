#pragma once

#include <cstddef>
#include <cstdint>

#include "quarn/types.h"

// OpenSSL's types and numbers, as far as the library needs them. Its own headers are not used: they describe one series
// only, whereas any of 1.0.2, 1.1 and 3 may be loaded.
namespace Ostrel {

struct BIGNUM;
struct BIO;
struct BIO_METHOD;
struct BN_CTX;
struct BN_GENCB;
struct EC_GROUP;
struct EC_KEY;
struct EC_POINT;
struct ENGINE;
struct EVP_CIPHER;
struct EVP_CIPHER_CTX;
struct EVP_MD;
struct EVP_MD_CTX;
struct EVP_PKEY;
struct HMAC_CTX;
struct PKCS12;
struct RSA;
struct SSL;
struct SSL_CTX;
struct SSL_METHOD;
struct X509;
struct X509_NAME;
struct X509_STACK;
struct X509_STORE;
struct X509_STORE_CTX;

// Room for the states that OpenSSL keeps in its caller's memory.
struct SHA256_CTX {
    uint64_t storage[16];
};
struct MD5_CTX {
    uint64_t storage[16];
};
struct AES_KEY {
    uint64_t storage[32];
};

// The leading fields of every ASN.1 string, which are the same in all series.
struct ASN1_STRING {
    int length;
    int type;
    BYTE* data;
};
using ASN1_OCTET_STRING = ASN1_STRING;
using ASN1_TIME = ASN1_STRING;

using SSLVerifyCallback = int (*)(int iPreverified, X509_STORE_CTX* pStore);
using SSLAlpnSelectCallback = int (*)(SSL* pSSL, const BYTE** ppOut, BYTE* pOutLen, const BYTE* pClientList,
                                      unsigned clientListLen, void* pArg);
using SSLCookieGenerateCallback = int (*)(SSL* pSSL, BYTE* pCookie, unsigned* pLen);
using SSLCookieVerifyCallback = int (*)(SSL* pSSL, const BYTE* pCookie, unsigned len);
using SSLPassphraseCallback = int (*)(char* pBuf, int iSize, int bWriting, void* pUserData);
using SSLLockingCallback = void (*)(int iMode, int iLock, const char* pFile, int iLine);
using SSLThreadIdCallback = unsigned long (*)();
using ECDHKeyDerivation = void* (*)(const void* pIn, size_t inLen, void* pOut, size_t* pOutLen);

// Releases before this one need the library's explicit start, the locking callbacks and the options control.
constexpr DWORD kOpenSSL111a = 0x1010101F;

// The classes of SSL_get_error.
constexpr int kSSLErrorNone = 0;
constexpr int kSSLErrorProtocol = 1;
constexpr int kSSLErrorWantRead = 2;
constexpr int kSSLErrorWantWrite = 3;
constexpr int kSSLErrorSyscall = 5;
constexpr int kSSLErrorZeroReturn = 6;

constexpr int kSSLVerifyNone = 0;
constexpr int kSSLVerifyPeer = 1;
constexpr int kSSLVerifyFailIfNoPeerCert = 2;
constexpr int kSSLVerifyClientOnce = 4;

// Commands of SSL_ctrl and SSL_CTX_ctrl.
constexpr int kSSLCtrlOptions = 32;
constexpr int kSSLCtrlMode = 33;
constexpr int kSSLCtrlSetReadAhead = 41;
constexpr int kSSLCtrlSetSessionCacheMode = 44;
constexpr int kSSLCtrlSetHostName = 55;
constexpr int kSSLCtrlDtlsListen = 75;
constexpr int kSSLCtrlSetEcdhAuto = 94;

constexpr long kSSLModeAutoRetry = 4;
constexpr uint64_t kSSLOptionCookieExchange = 0x2000;
constexpr uint64_t kSSLOptionServerPreference = 0x400000;

constexpr int kSSLProtocolNegotiated = 1;  // from SSL_select_next_proto
constexpr int kSSLAlpnAccept = 0;          // from an SSLAlpnSelectCallback
constexpr int kSSLAlpnNoAck = 3;

constexpr int kSSLCurveSM2 = 1172;

}  // namespace Ostrel
