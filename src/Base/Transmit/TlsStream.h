#pragma once

#include <atomic>
#include <string>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {

// A link's TLS session, read alike whether it sits on the socket or behind memory BIOs. One thread may read while
// another encrypts: the session locks itself.
class CTlsStream {
public:
    // Takes the session over, and destroys the one before.
    void Reset(CSSLTransInterface* pSession = nullptr);
    CSSLTransInterface* Session() const { return m_pSession.get(); }

    // From now on the link moves the ciphertext itself.
    bool UseMemoryBIO();
    bool UsesMemoryBIO() const { return m_bMemoryBIO; }

    // False while Read has more to give without new bytes from the socket.
    bool NeedsSocket() const { return m_bSelect != FALSE; }

    // Like a receive on the non-blocking socket, except that "nothing yet" is 0 with ZRT_EWOULDBLOCK.
    int Read(ZRT_SOCKET socket, BYTE* pBuf, int iLen);

    // Memory-BIO mode. Replaces the ciphertext; false when the session has failed. Throws when memory is short.
    bool Encrypt(const BYTE* pData, DWORD dwLen, std::string& ciphertext);

private:
    int ReadThroughMemory(ZRT_SOCKET socket, BYTE* pBuf, int iLen);

    SSLTransPtr m_pSession;
    std::atomic<bool> m_bMemoryBIO{false};
    BOOL m_bSelect = TRUE;  // the reader's own
};

}  // namespace Ostrel
