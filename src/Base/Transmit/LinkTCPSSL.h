#pragma once

#include <string>

#include "quarn/types.h"
#include "src/Base/Transmit/LinkTCP.h"
#include "src/Base/Transmit/SendTurn.h"
#include "src/Base/Transmit/TlsStream.h"

namespace Ostrel {

// TLS over TCP. Start runs the client's handshake, or on an accepted socket the server's, which is always TLS 1.2.
class CLinkTCPSSL : public CLinkTCP {
public:
    CLinkTCPSSL() { m_bSplitsSends = false; }
    ~CLinkTCPSSL() override;

    BOOL Start(const LINK_CONNECT_COND* pConnectCond) override;

    // The time-out limits each wait for the peer, not the whole send. After a short send the link can only go on with
    // the rest of the same buffer. In memory-BIO mode each 64 KB has the time-out, the whole send a minute or the
    // time-out if that is longer, and a short send is the link's last.
    int SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout) override;
    BOOL RecvData(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData) override;

    // In memory-BIO mode both send the close notification first, unless the link has failed, so that the peer can tell
    // the end from a cut. The half-close waits for its turn behind the sends under way; the close does not, and leaves
    // the notification out when another thread is sending, since it cuts that send short anyway. The notification has
    // what the session's own answers have of the send time-out, and no time at all when closing is not to wait.
    BOOL ShutDownSending() override;
    void CloseLink() override;

    BOOL GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen) override;

protected:
    BOOL OpenLink() override;
    void BindMemoryBIO() override;

    // The caller has the send turn.
    virtual void SendCloseNotify(int iTimeout);

private:
    static int AlpnSelectCallback(SSL* pSSL, const BYTE** ppOut, BYTE* pOutLen, const BYTE* pClientList,
                                  unsigned clientListLen, void* pArg);

    BOOL DoSSLConnect();
    BOOL ConfigureClient();
    BOOL DoSSLAccept();
    BOOL RunServerHandshake();

    // On the receiving thread: sends the session's answers at once, or leaves them to the thread that is sending.
    bool AnswerPeer();

    // The caller has the send turn.
    int SendOnSocket(const BYTE* pBuf, DWORD dwLen, int iTimeout);
    int SendThroughMemory(const BYTE* pBuf, DWORD dwLen, int iTimeout);
    bool SendCiphertext(std::string& ciphertext, int iTimeout);
    bool SendAnswers(int iTimeout);
    int AnswerTimeout() const;

    CTlsStream m_tls{[this] { return AnswerPeer(); }};
    DWORD m_dwAlpnSelected = 0;
    BYTE m_byAlpnProtocol[256] = {};  // what the server chose; OpenSSL reads it after the callback

    // Records have to reach the socket in the order of their encryption.
    CSendTurn m_sendTurn{[this] { SendAnswers(SendTimeout(0)); }};
    bool m_bSendBroken = false;  // m_sendTurn; part of a record has gone out
};

}  // namespace Ostrel
