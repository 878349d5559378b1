#pragma once

#include <future>
#include <string>

#include "tests/crypto/CryptoFixture.h"
#include "tests/support/Socket.h"

namespace Testing {

constexpr int kTlsPatience = kPatience.count();

// A verify mode with the names of test certificates.
struct Credentials {
    BYTE mode = Ostrel::kVerifyModeNone;
    std::string name = "server";
    std::string ca = "ca";

    template <typename Setter>
    BOOL Apply(Setter set, Ostrel::CSSLTransInterface* session) const
    {
        const std::string certificateFile = CertificateFile(name);
        const std::string keyFile = KeyFile(name);
        const std::string caFile = CertificateFile(ca);
        const Ostrel::SSL_TRANS_PARAM param{
            mode, 0, 0, certificateFile.c_str(), keyFile.c_str(), ca.empty() ? nullptr : caFile.c_str(), {}};
        return set(session, &param, sizeof(param));
    }
};

// One end of a connection. The session goes before its socket.
struct TlsEnd {
    Socket socket;
    Ostrel::SSLTransPtr session;

    ZRT_SOCKET Fd() const { return static_cast<ZRT_SOCKET>(socket.Handle()); }
    Ostrel::CSSLTransInterface* operator->() const { return session.get(); }

    bool Connect() const { return session->SSLTrans_connect_with_timeout(Fd(), kTlsPatience); }
    bool AcceptOnSocket() const { return session->SSLTrans_SynAccept_with_timeout(Fd(), kTlsPatience); }

    bool Send(const std::string& bytes) const
    {
        return session->SSLTrans_write_with_timeout(Fd(), In(bytes), Len(bytes), kTlsPatience) == Len(bytes);
    }

    // Gives fewer bytes when the connection ends.
    std::string Receive(size_t count) const
    {
        std::string bytes(count, '\0');
        int got = 0;
        for (int step = 1; step > 0 && got < Len(bytes); got += std::max(step, 0)) {
            step = session->SSLTrans_read_with_timeout(Fd(), Out(bytes) + got, Len(bytes) - got, kTlsPatience);
        }
        return bytes.substr(0, got);
    }
};

// Both set a session up in the order that the links use.
inline Ostrel::SSLTransPtr NewTlsServer(const Credentials& credentials = {})
{
    Ostrel::SSLTransPtr session(Ostrel::Interim_CreateSSLServerEx(Ostrel::kSSLVersionTLS12, FALSE));
    EXPECT_TRUE(session->SSLTrans_new());
    EXPECT_TRUE(credentials.Apply(Ostrel::Interim_SetSSLServerParam, session.get()));
    return session;
}

inline Ostrel::SSLTransPtr NewTlsClient(const Credentials& credentials = {}, const char* serverName = nullptr)
{
    Ostrel::SSLTransPtr session(Ostrel::Interim_CreateSSLTransEx(Ostrel::kSSLVersionSSL23));
    EXPECT_TRUE(session->SSLTrans_new());
    EXPECT_TRUE(credentials.Apply(Ostrel::Interim_SetSSLClientParam, session.get()));
    if (serverName) {
        EXPECT_EQ(session->SSLTrans_set_tlsext_host_name(serverName), 1);
    }
    return session;
}

// Two sessions at the ends of a loopback connection.
struct TlsPair {
    explicit TlsPair(Ostrel::SSLTransPtr clientSession = NewTlsClient(),
                     Ostrel::SSLTransPtr serverSession = NewTlsServer())
    {
        const Socket listener = Socket::Listen();
        client = {Socket::Connect(listener.Port()), std::move(clientSession)};
        server = {listener.Accept(), std::move(serverSession)};
    }

    // Returns whether both ends succeeded.
    template <typename Accept>
    bool Handshake(Accept accept) const
    {
        auto connected = std::async(std::launch::async, [this] { return client.Connect(); });
        const bool accepted = accept();
        return connected.get() && accepted;
    }
    bool Handshake() const
    {
        return Handshake([this] { return server.AcceptOnSocket(); });
    }

    TlsEnd client;
    TlsEnd server;
};

// An ALPN callback that offers "h2" and counts its calls in the int that is the connection's user data.
inline int SelectHttp2(Ostrel::SSL* ssl, const BYTE** out, BYTE* outLength, const BYTE* offered, unsigned offeredLength,
                       void* /*argument*/)
{
    static const BYTE kOwn[] = {2, 'h', '2'};
    ++*static_cast<int*>(Ostrel::Interim_GetSSLUserData(ssl));
    const int result = Ostrel::Interim_GetCryptionIns()->SSLTrans_select_next_proto(
        const_cast<BYTE**>(out), outLength, kOwn, sizeof(kOwn), offered, offeredLength);
    return result == Ostrel::kSSLProtocolNegotiated ? Ostrel::kSSLAlpnAccept : Ostrel::kSSLAlpnNoAck;
}

inline std::string SelectedProtocol(const TlsEnd& end)
{
    const BYTE* name = nullptr;
    DWORD length = 0;
    end->SSLTrans_get0_alpn_selected(&name, &length);
    return {name, name + length};
}

}  // namespace Testing
