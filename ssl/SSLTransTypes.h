#pragma once

#include <cstddef>
#include <cstdint>

#include "quarn/types.h"

namespace Ostrel {

// Protocol versions. From OpenSSL 1.1.1a on the first three mean kSSLVersionAnyTLS, which only a server may ask for.
constexpr DWORD kSSLVersionSSL23 = 0;
constexpr DWORD kSSLVersionSSL2 = 1;
constexpr DWORD kSSLVersionSSL3 = 2;
constexpr DWORD kSSLVersionTLS10 = 3;
constexpr DWORD kSSLVersionTLS11 = 4;
constexpr DWORD kSSLVersionTLS12 = 5;
constexpr DWORD kSSLVersionAnyTLS = 6;
constexpr DWORD kSSLVersionDTLS10 = 10;
constexpr DWORD kSSLVersionDTLS12 = 11;

constexpr BYTE kVerifyModeNone = 0;
constexpr BYTE kVerifyModeMutual = 1;  // both sides show a certificate; the peer's must come from the CA file
constexpr BYTE kVerifyModeCallback =
    2;  // clients only: the CA directory and callback of the core's SSL settings decide

constexpr BYTE kFileTypePem = 0;
constexpr BYTE kFileTypeDer = 1;

// The certificates of a session. The file names are needed only during the call that takes the record.
struct SSL_TRANS_PARAM {
    BYTE byVerifyMode;
    BYTE byCertificateFileType;
    BYTE byPrivateKeyFileType;
    const char* pUserCertificateFile;
    const char* pUserPrivateKeyFile;
    const char* pCACertificateFile;
    BYTE byRes[128];
};
static_assert(sizeof(SSL_TRANS_PARAM) == 160);

// UTC; the month counts from 1.
struct SSL_CERT_TIME {
    DWORD dwYear;
    DWORD dwMonth;
    DWORD dwDay;
    DWORD dwHour;
    DWORD dwMinute;
    DWORD dwSecond;
};

// What the application's certificate callback sees of each certificate in the server's chain.
struct SSL_VERIFY_CERT_INFO {
    DWORD dwRes;
    char szIssuer[64];  // both names are terminated only when shorter than the field
    char szSubject[64];
    SSL_CERT_TIME struNotBefore;
    SSL_CERT_TIME struNotAfter;
    BYTE byRes[128];
};

// The digests of SSLTrans_HMAC_SHA.
constexpr DWORD kHmacSha256 = 1;
constexpr DWORD kHmacSha1 = 2;
constexpr DWORD kHmacSha384 = 7;

constexpr size_t kMd5Size = 16;
constexpr size_t kSha1Size = 20;
constexpr size_t kSha256Size = 32;
constexpr size_t kSha384Size = 48;
constexpr size_t kSha512Size = 64;
constexpr size_t kSm3Size = 32;
constexpr size_t kAesBlockSize = 16;

constexpr DWORD kCurveP256 = 2;
constexpr DWORD kCurveP384 = 3;
constexpr DWORD kCurveSM2 = 16;

// The room that an RSA decryption needs, however short the plaintext is expected to be: the peer chooses its length.
constexpr size_t kRsa1024PlainSize = 117;
constexpr size_t kRsa2048PlainSize = 245;

constexpr int kSm2PrivateKeySize = 32;
constexpr int kSm2PointSize = 65;
constexpr int kSm2Overhead = 97;  // C1 and C3

constexpr DWORD kSm4Cbc = 0;
constexpr DWORD kSm4Ecb = 1;
constexpr DWORD kSm4Cfb128 = 2;
constexpr DWORD kSm4Ofb = 3;
constexpr DWORD kSm4Ctr = 4;
constexpr DWORD kSm4CbcAlias = 5;

struct SSL_SM4_PARAM {
    const BYTE* pInput;
    int iInputLen;
    BYTE* pOutput;   // room for iInputLen + 16 bytes
    int iOutputLen;  // out
    const BYTE* pKey;
    const BYTE* pIv;
    DWORD dwMode;
};

struct SSL_SM2_PARAM {
    uint64_t reserved;
    const BYTE* pInput;
    int iInputLen;
    BYTE* pOutput;
    int iOutputBufLen;  // in: the capacity; out: the length
    const BYTE* pKey;   // public to encrypt, private to decrypt
};

}  // namespace Ostrel
