/*
 * Gives the tests a ready record for a datagram server link, and an echo server built on it. The
 * link's callback stores each message and sends its bytes back to the address they came from,
 * through the same SendTo that tests call directly.
 */
#pragma once

#include <atomic>
#include <string>

#include "ssl/SSLTransTypes.h"
#include "tests/links/LinkFixture.h"

namespace Testing {

// The record of a datagram server link. The transport block matters to DTLS only.
inline Ostrel::SERVER_LINK_COND DatagramCond(BYTE transport, const char* address = kLoopback)
{
    // Static, because the record only holds pointers to the texts and is used after this function
    // has returned.
    static const std::string certificate = CertificateFile("server");
    static const std::string key = KeyFile("server");
    Ostrel::SERVER_LINK_COND cond = {};
    cond.szIP = address;
    cond.byProType = transport;
    cond.dwRecvTimeOut = kForever;
    cond.struExtParam.dwSSLVersion = Ostrel::kSSLVersionDTLS12;
    cond.struExtParam.pUserCertificateFile = certificate.c_str();
    cond.struExtParam.pUserPrivateKeyFile = key.c_str();
    return cond;
}

// A datagram server link that sends everything back from its callback.
class DatagramEcho {
public:
    explicit DatagramEcho(BYTE transport, const char* address = kLoopback)
        : link([this](Ostrel::SERVER_LINK_MSG& msg) { return Echo(msg); }, DatagramCond(transport, address))
    {
        m_handle = link.handle;
    }
    // The callback uses messages and m_handle, so the link is ended before the members go.
    ~DatagramEcho() { link.Destroy(); }

    int SendTo(const char* address, uint16_t port, std::string_view bytes) const
    {
        Ostrel::SERVER_LINK_SEND send = {};
        send.pPeerIP = address;
        send.wPeerPort = port;
        send.pData = BytesOf(bytes);
        send.dwDataLen = static_cast<DWORD>(bytes.size());
        return Ostrel::CoreBase_ServerLinkSendData(m_handle, &send);
    }

    Mailbox<Ostrel::SERVER_LINK_MSG> messages;  // their data pointers are stale
    ServerLink link;

private:
    BOOL Echo(const Ostrel::SERVER_LINK_MSG& msg)
    {
        // Stored before the answer is sent, so a test that has received the echo finds its message
        // already there.
        messages.Push(msg);
        return SendTo(msg.szPeerIP, msg.wPeerPort, {reinterpret_cast<const char*>(msg.pData), msg.dwDataLen}) >= 0;
    }

    // Atomic because the constructor sets it while the callback may run on another thread.
    std::atomic<int> m_handle{-1};
};

}  // namespace Testing
