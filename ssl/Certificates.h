#pragma once

#include <cstdint>

#include "ssl/OpenSSLTypes.h"

namespace Ostrel {

// A UTCTime or GeneralizedTime as seconds since 1970 UTC; 0 when it is malformed.
int64_t Asn1TimeToTime(const ASN1_TIME* pTime);

// Copies the 256 bytes of the core's CA directory setting, which need not be terminated. FALSE when it is empty or the
// buffer is shorter.
BOOL GetCAPath(char* pBuf, DWORD dwBufLen);

// A client's verify callback: it leaves the decision to the application's callback, where there is one.
int VeritifyCallback(int iPreverified, X509_STORE_CTX* pStore);

// A server's verify callback: OpenSSL's own result stands.
int ServerVerifyCallback(int iPreverified, X509_STORE_CTX* pStore);

}  // namespace Ostrel
