#pragma once

#include "quarn/types.h"
#include "ssl/OpenSSLTypes.h"

// The cookie callbacks of the DTLS context. A cookie is the HMAC-SHA1 of the port and address from which the connection
// last received, under a secret that is drawn once for the process. Both give 1 for success, on any thread.
namespace Ostrel {

int GenerateCookie(SSL* pSSL, BYTE* pCookie, unsigned* pLen);
int VerifyCookie(SSL* pSSL, const BYTE* pCookie, unsigned len);

}  // namespace Ostrel
