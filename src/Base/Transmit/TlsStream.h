#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {

// A link's TLS session, read alike whether it sits on the socket or behind memory BIOs. One thread may read while
// another encrypts: the session locks itself.
class CTlsStream {
public:
    // Sends what the session wrote by itself behind memory BIOs while it read, in order with the link's other sends,
    // or sees that it will be sent. False when the link can send nothing more.
    using AnswerSender = std::function<bool()>;

    explicit CTlsStream(AnswerSender fnSendAnswers);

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

    // Memory-BIO mode: SSLTrans_read_with_BIO, after which the session's answers are on their way to the peer. One
    // that cannot be sent ends the connection, as soon as what was received has been read.
    int Decrypt(const BYTE* pReceived, DWORD dwCount, BYTE* pOut, DWORD dwOutLen, int* piState);

    // Memory-BIO mode. Replaces the ciphertext; false when the session has failed. Throws when memory is short.
    bool Encrypt(const BYTE* pData, DWORD dwLen, std::string& ciphertext);

private:
    int ReadThroughMemory(ZRT_SOCKET socket, BYTE* pBuf, int iLen);

    const AnswerSender m_fnSendAnswers;
    SSLTransPtr m_pSession;
    std::atomic<bool> m_bMemoryBIO{false};
    BOOL m_bSelect = TRUE;       // the reader's own
    bool m_bAnswerLost = false;  // the reader's own
};

}  // namespace Ostrel
