// Linux only: the peers are curl and the openssl program.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "tests/crypto/TlsFixture.h"
#include "tests/support/posix/Process.h"

using namespace Ostrel;
using namespace Testing;
using testing::HasSubstr;

namespace {

using Arguments = std::vector<std::string>;

Arguments operator+(Arguments left, const Arguments& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Arguments As(const std::string& name)
{
    return {"-cert", CertificateFile(name), "-key", KeyFile(name)};
}

std::string Address(uint16_t port)
{
    return "127.0.0.1:" + std::to_string(port);
}

class TlsPeers : public CoreFixture {
protected:
    // Serves one run of s_client, and gives what that printed if it was admitted.
    std::optional<std::string> Admit(BYTE mode, const Arguments& arguments) const
    {
        // The client runs beside the test, and its connection waits in the listener's queue until
        // Accept takes it.
        Process client(Arguments{"openssl", "s_client", "-connect", Address(listener.Port())} + arguments);
        const TlsEnd server{listener.Accept(), NewTlsServer({mode})};
        if (!server.AcceptOnSocket()) {
            return std::nullopt;
        }
        // s_client stays connected until its input ends, so waiting for it before this would hang.
        client.CloseInput();
        EXPECT_EQ(client.Wait(), 0);
        return client.Output();
    }

    const Socket listener = Socket::Listen();
};

TEST_F(TlsPeers, TheVeryFirstConnectionSatisfiesCurl)
{
    // The --noproxy option keeps a proxy named in the environment from taking the connection. curl
    // also checks the address, so the server's certificate has to cover 127.0.0.1.
    Process curl(
        {"curl", "-sS", "--noproxy", "*", "--cacert", CertificateFile("ca"), "https://" + Address(listener.Port())});
    const TlsEnd server{listener.Accept(), NewTlsServer()};
    int calls = 0;
    // The protocol is chosen while the handshake runs, so both the callback and the user data have
    // to be in place before AcceptOnSocket.
    server->SSLTrans_CTX_set_alpn_select_cb(SelectHttp2, nullptr);
    Interim_SetSSLUserData(server.session.get(), &calls);
    ASSERT_TRUE(server.AcceptOnSocket()) << curl.Errors();
    EXPECT_EQ(SelectedProtocol(server), "h2");
    // These 14 bytes open the HTTP/2 connection preface. curl sends them after it has accepted the
    // certificate and the choice of h2.
    EXPECT_EQ(server.Receive(14), "PRI * HTTP/2.0") << curl.Errors();
}

TEST_F(TlsPeers, OnlyTheCaFileVouchesForClientsAlsoWhenTheyResume)
{
    // Puts the foreign CA into OpenSSL's default trust store. A server that consulted that store
    // besides its CA file would then admit the "foreign" client below.
    setenv("SSL_CERT_FILE", CertificateFile("foreign-ca").c_str(), 1);
    ASSERT_TRUE(Admit(kVerifyModeNone, {"-sess_out", "anonymous"}));
    EXPECT_FALSE(Admit(kVerifyModeMutual, {}));
    EXPECT_FALSE(Admit(kVerifyModeMutual, As("foreign")));
    // The saved session was made without a client certificate, so resuming it must not get round
    // mutual mode. The next line resumes the same session in the lax mode, which shows that the
    // session itself was still good.
    EXPECT_FALSE(Admit(kVerifyModeMutual, {"-sess_in", "anonymous"}));
    EXPECT_THAT(Admit(kVerifyModeNone, {"-sess_in", "anonymous"}).value(), HasSubstr("Reused, "));

    ASSERT_TRUE(Admit(kVerifyModeMutual, As("client") + Arguments{"-sess_out", "known"}));
    // No certificate is offered this time: the resumed session stands for the one checked when it
    // was made. Admit builds a new server for each run, so resumption has to work across server
    // sessions.
    EXPECT_THAT(Admit(kVerifyModeMutual, {"-sess_in", "known"}).value(), HasSubstr("Reused, "));
}

TEST_F(TlsPeers, ServersSpeakTls12WithGcmOnly)
{
    EXPECT_FALSE(Admit(kVerifyModeNone, {"-tls1_3"}));
    EXPECT_FALSE(Admit(kVerifyModeNone, {"-tls1_2", "-cipher", "ECDHE-RSA-AES128-SHA256"}));
    // The -cipher option does not touch TLS 1.3, so this client offers 1.3 too and has to be
    // brought down to 1.2.
    EXPECT_TRUE(Admit(kVerifyModeNone, {"-cipher", "AES128-GCM-SHA256"}));
}

TEST_F(TlsPeers, AClientVerifiesItsServerAndOutlivesIt)
{
    for (const std::string name : {"foreign", "server"}) {
        SCOPED_TRACE(name);
        const uint16_t port = FreePort();
        // With -rev the server sends each line back reversed. -Verify together with
        // -verify_return_error makes it insist on a client certificate that chains to the CA, so
        // the "server" round checks both directions.
        Process server(Arguments{"openssl", "s_server", "-accept", Address(port), "-rev", "-Verify", "1",
                                 "-verify_return_error", "-CAfile", CertificateFile("ca")} +
                       As(name));
        ASSERT_TRUE(WaitForListener(port));
        const TlsEnd client{Socket::Connect(port), NewTlsClient({kVerifyModeMutual, "client"}, "localhost")};
        ASSERT_EQ(client.Connect(), name == "server");
        if (name == "server") {
            EXPECT_TRUE(client.Send("hello\n"));
            EXPECT_EQ(client.Receive(6), "olleh\n");
            server.Signal(SIGKILL);
            // The first sends after the kill may still succeed, because the kernel accepts the
            // bytes before it learns that the peer is gone. Hence the loop until one fails.
            EXPECT_TRUE(WaitUntil([&] { return !client.Send("anyone there?\n"); }));
        }
    }
}

TEST_F(TlsPeers, AKeyWithAPassphraseIsRefusedWithoutAskingForIt)
{
    ASSERT_EQ(RunProgram(
                  {"openssl", "pkey", "-in", KeyFile("server"), "-aes128", "-passout", "pass:secret", "-out", "locked"})
                  .status,
              0);
    // An input that stays open and silent, as a host's console does.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    // A passphrase prompt that fell back to standard input would block on this pipe, since its
    // write end stays open; asking would show up as a hang.
    ASSERT_EQ(dup2(input[0], STDIN_FILENO), STDIN_FILENO);

    const std::string certificate = CertificateFile("server");
    const std::string ca = CertificateFile("ca");
    const SSL_TRANS_PARAM param{kVerifyModeMutual, 0, 0, certificate.c_str(), "locked", ca.c_str(), {}};
    const SSLTransPtr server(Interim_CreateSSLServerEx(kSSLVersionTLS12, FALSE));
    EXPECT_FALSE(Interim_SetSSLServerParam(server.get(), &param, sizeof(param)));
    EXPECT_EQ(LastError(), kErrCertificate);
    EXPECT_FALSE(Interim_SetSSLClientParam(NewTlsClient().get(), &param, sizeof(param)));
    EXPECT_EQ(LastError(), kErrCertificate);
}

TEST_F(TlsPeers, ADtlsSessionAcceptsOnItsOwnersBioAfterTheCookieExchange)
{
    // Static because the callbacks are plain function pointers, so their lambdas cannot capture a
    // local.
    static int cookiesChecked = 0;
    TlsEnd server{Socket::Udp(), SSLTransPtr(Interim_CreateSSLServerEx(kSSLVersionDTLS12, TRUE))};
    ASSERT_TRUE(Credentials().Apply(Interim_SetSSLServerParam, server.session.get()));
    server->SSLTrans_CTX_set_cookie_generate_cb([](SSL*, BYTE* cookie, unsigned* length) {
        *cookie = 42;
        *length = 1;
        return 1;
    });
    server->SSLTrans_CTX_set_cookie_verify_cb([](SSL*, const BYTE* cookie, unsigned length) {
        ++cookiesChecked;
        return int{length == 1 && *cookie == 42};
    });
    ASSERT_TRUE(server->SSLTrans_new());
    BIO* bio = server->SSLTrans_BIO_new_dgram(server.Fd(), 0);
    server->SSLTrans_set_bio(server->SSLTrans_GetSSL(), bio, bio);
    // Without this option the server skips the cookie round trip, the verify callback does not run
    // and the count stays 0.
    OpenSSL().SetOptions(server->SSLTrans_GetSSL(), kSSLOptionCookieExchange);

    const Process client({"openssl", "s_client", "-dtls1_2", "-connect", Address(server.socket.Port())});
    ASSERT_TRUE(server->SSLTrans_accept(server.Fd()));
    EXPECT_GT(cookiesChecked, 0);

    ASSERT_TRUE(client.Write("ping"));
    // The test takes the encrypted datagram off the socket itself and hands it over for
    // decryption. The plaintext goes back into the same buffer, so just its first 4 bytes count
    // afterwards.
    std::string bytes = server.socket.ReceiveFrom().value().bytes;
    int state = 0;
    ASSERT_EQ(server->SSLTrans_read_with_BIO(In(bytes), Len(bytes), Out(bytes), Len(bytes), &state), 4);
    EXPECT_EQ(bytes.substr(0, 4), "ping");
}

}  // namespace
