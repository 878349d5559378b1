#pragma once

#include <mutex>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "ssl/OpenSSLAPI.h"

namespace Ostrel {

// The server's end of one DTLS connection, over a non-blocking socket that it does not own. No operation waits for the
// peer, and any thread may call any of them.
class CDtlsConnection {
public:
    struct RESULT {
        int iResult;
        int iError;  // one of kSSLError*

        bool Done() const { return iResult > 0; }
        bool WouldBlock() const { return iError == kSSLErrorWantRead || iError == kSSLErrorWantWrite; }
    };

    // Takes over a new connection and the datagram BIO of its socket.
    CDtlsConnection(OpenSSLPtr<SSL> pSSL, OpenSSLPtr<BIO> pBio);

    // Done once a ClientHello has come with a valid cookie.
    RESULT Listen();
    RESULT Accept();

    // One record each.
    RESULT Read(BYTE* pBuf, int iLen);
    RESULT Write(const BYTE* pData, int iLen);

    // From then on the socket is left alone and every operation fails. A notification is for a sound connection only.
    void Close(bool bNotify);

    unsigned LogID() const { return m_logID; }

private:
    template <typename Call>
    RESULT Run(Call call);

    const unsigned m_logID;
    std::mutex m_mutex;  // guards m_pSSL
    OpenSSLPtr<SSL> m_pSSL;
};

}  // namespace Ostrel
