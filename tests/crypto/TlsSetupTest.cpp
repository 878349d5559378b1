#include <set>

#include "src/Base/Utils/Text.h"
#include "tests/crypto/TlsFixture.h"
#include "tests/support/Files.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using TlsSetup = CoreFixture;

const Credentials kMutualServer{kVerifyModeMutual, "server"};
const Credentials kMutualClient{kVerifyModeMutual, "client"};

TEST_F(TlsSetup, TheFirstSessionOfARoleFixesItsContext)
{
    EXPECT_EQ(Interim_CreateSSLTransEx(kSSLVersionAnyTLS), nullptr);
    EXPECT_EQ(LastError(), kErrParameter);
    EXPECT_EQ(Interim_CreateSSLServerEx(8, FALSE), nullptr);
    EXPECT_EQ(LastError(), kErrResource);
    EXPECT_EQ(Interim_CreateSSLServerEx(12, TRUE), nullptr);
    EXPECT_EQ(LastError(), kErrParameter);

    const auto context = [](CSSLTransInterface* session) { return SSLTransPtr(session)->SSLTrans_GetSSLCtx(); };
    SSL_CTX* const client = context(Interim_CreateSSLTransEx(kSSLVersionTLS12));
    SSL_CTX* const server = context(Interim_CreateSSLServerEx(kSSLVersionTLS12, FALSE));
    SSL_CTX* const datagram = context(Interim_CreateSSLServerEx(kSSLVersionDTLS12, TRUE));
    EXPECT_EQ((std::set<SSL_CTX*>{client, server, datagram, nullptr}).size(), 4u);

    CoreBase_Fini();
    ASSERT_TRUE(CoreBase_Init());
    EXPECT_EQ(context(Interim_CreateSSLTransEx(kSSLVersionTLS10)), client);
    EXPECT_EQ(context(Interim_CreateSSLServerEx(kSSLVersionSSL23, FALSE)), server);
    EXPECT_TRUE(TlsPair().Handshake());
}

TEST_F(TlsSetup, RefusesBadRecordsAndFilesAndThenTakesGoodOnes)
{
    const std::string ca = CertificateFile("ca");
    const std::string certificate = CertificateFile("server");
    const std::string key = KeyFile("server");
    const std::string otherKey = KeyFile("client");
    const auto record = [&](auto change) {
        SSL_TRANS_PARAM param{kVerifyModeMutual, 0, 0, certificate.c_str(), key.c_str(), ca.c_str(), {}};
        change(param);
        return param;
    };
    const struct {
        const char* name;
        SSL_TRANS_PARAM param;
        DWORD error;
    } cases[] = {
        {"no CA", record([](auto& p) { p.pCACertificateFile = nullptr; }), kErrParameter},
        {"missing CA", record([](auto& p) { p.pCACertificateFile = "missing"; }), kErrCertificate},
        {"unknown file type", record([](auto& p) { p.byPrivateKeyFileType = 2; }), kErrParameter},
        {"no key", record([](auto& p) { p.pUserPrivateKeyFile = nullptr; }), kErrParameter},
        {"missing certificate", record([](auto& p) { p.pUserCertificateFile = "missing"; }), kErrCertificate},
        {"PEM given as DER", record([](auto& p) { p.byCertificateFileType = kFileTypeDer; }), kErrCertificate},
        {"another's key", record([&](auto& p) { p.pUserPrivateKeyFile = otherKey.c_str(); }), kErrCertificate},
    };
    const SSLTransPtr client(Interim_CreateSSLTransEx(kSSLVersionTLS12));
    const SSLTransPtr server(Interim_CreateSSLServerEx(kSSLVersionTLS12, FALSE));
    const SSLTransPtr datagram(Interim_CreateSSLServerEx(kSSLVersionDTLS12, TRUE));
    const SSL_TRANS_PARAM good = record([](auto&) {});
    EXPECT_FALSE(Interim_SetSSLClientParam(client.get(), &good, sizeof(good))) << "before SSLTrans_new";
    ASSERT_TRUE(client->SSLTrans_new());
    EXPECT_FALSE(Interim_SetSSLClientParam(client.get(), &good, sizeof(good) - 1));
    EXPECT_FALSE(Interim_SetSSLClientParam(server.get(), &good, sizeof(good)));
    EXPECT_FALSE(Interim_SetSSLServerParam(client.get(), &good, sizeof(good)));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto* session : {client.get(), server.get(), datagram.get()}) {
            CoreBase_SetLastError(kErrNone);
            const auto set = session == client.get() ? Interim_SetSSLClientParam : Interim_SetSSLServerParam;
            EXPECT_FALSE(set(session, &c.param, sizeof(c.param)));
            EXPECT_EQ(LastError(), c.error);
        }
    }
    EXPECT_TRUE(Interim_SetSSLServerParam(datagram.get(), &good, sizeof(good)));
    EXPECT_TRUE(TlsPair(NewTlsClient(kMutualClient), NewTlsServer(kMutualServer)).Handshake());
}

TEST_F(TlsSetup, EachServerConnectionGetsItsOwnModeAndTheFirstCertificate)
{
    // Made before the context has a certificate, and set up after another session has loaded one.
    SSLTransPtr early(Interim_CreateSSLServerEx(kSSLVersionTLS12, FALSE));
    ASSERT_TRUE(early->SSLTrans_new());
    EXPECT_TRUE(TlsPair().Handshake());
    ASSERT_TRUE(Credentials({kVerifyModeNone, "foreign"}).Apply(Interim_SetSSLServerParam, early.get()));
    EXPECT_TRUE(TlsPair(NewTlsClient(kMutualClient), std::move(early)).Handshake());

    const struct {
        const char* name;
        Credentials client;
        bool admitted;
    } cases[] = {
        {"no certificate", {}, false},
        {"foreign CA", {kVerifyModeMutual, "foreign"}, false},
        {"the CA's own", kMutualClient, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TlsPair(NewTlsClient(c.client), NewTlsServer(kMutualServer)).Handshake(), c.admitted);
        EXPECT_TRUE(TlsPair(NewTlsClient(c.client), NewTlsServer()).Handshake());
    }
}

TEST_F(TlsSetup, AVerifyingClientRequiresTheNameThatItAskedFor)
{
    const struct {
        Credentials client;
        const char* serverName;
        bool connects;
    } cases[] = {
        {kMutualClient, "localhost", true},         {kMutualClient, "localhost.", true},
        {kMutualClient, "elsewhere", false},        {kMutualClient, "10.1.2.3.example", false},
        {kMutualClient, "10.1.2.3", true},          {kMutualClient, "fe80::1", true},
        {{kVerifyModeCallback}, "localhost", true}, {{kVerifyModeCallback}, "elsewhere", false},
        {{kVerifyModeNone}, "elsewhere", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverName);
        EXPECT_EQ(TlsPair(NewTlsClient(c.client, c.serverName)).Handshake(), c.connects);
    }
}

TEST_F(TlsSetup, TheApplicationsCallbackHasTheLastWord)
{
    const auto connects = [] { return TlsPair(NewTlsClient({kVerifyModeCallback})).Handshake(); };
    EXPECT_FALSE(connects()) << "nobody vouches for the server";

    struct Judge {
        BOOL verdict = TRUE;
        int preverified = -1;
        SSL_VERIFY_CERT_INFO seen{};
    } judge;
    SSL_LOCAL_CFG settings{};
    settings.pUserData = &judge;
    settings.fnCertVerifyCallback = [](int preverified, SSL_VERIFY_CERT_INFO* info, void* user) {
        auto& self = *static_cast<Judge*>(user);
        if (self.preverified < 0) {
            self = {self.verdict, preverified, *info};
        }
        return self.verdict;
    };
    Core().Settings().struSslCfg = settings;
    EXPECT_TRUE(connects());
    EXPECT_EQ(judge.preverified, 0);
    EXPECT_EQ(FieldText(judge.seen.szSubject), "/CN=localhost");
    EXPECT_EQ(FieldText(judge.seen.szIssuer), "/CN=Quarn test CA");
    EXPECT_GE(judge.seen.struNotBefore.dwYear, 2020u);
    EXPECT_NEAR(judge.seen.struNotAfter.dwYear - judge.seen.struNotBefore.dwYear, 10, 1);

    judge.verdict = FALSE;
    EXPECT_FALSE(connects());
}

TEST_F(TlsSetup, ClientsTrustTheCaDirectoryOnceItIsSet)
{
    EXPECT_FALSE(TlsPair(NewTlsClient({kVerifyModeCallback})).Handshake());
    SSLTransPtr madeEarlier(Interim_CreateSSLTransEx(kSSLVersionSSL23));  // before the setting, connected after it

    const TempDir directory;
    WriteFile(directory / "a-note.txt", "no certificate");
    WriteFile(directory / "ca.pem", ReadFile(CertificateFile("ca")));
    WriteFile(directory / "z-note.txt", "nor this");
    SSL_LOCAL_CFG settings{};
    ASSERT_TRUE(CopyText(settings.szCAPath, directory.Path()));
    Core().Settings().struSslCfg = settings;
    ASSERT_TRUE(madeEarlier->SSLTrans_new());
    ASSERT_TRUE(Credentials{kVerifyModeCallback}.Apply(Interim_SetSSLClientParam, madeEarlier.get()));
    EXPECT_TRUE(TlsPair(std::move(madeEarlier)).Handshake());
    EXPECT_TRUE(TlsPair(NewTlsClient({kVerifyModeCallback})).Handshake());
}

TEST_F(TlsSetup, AlpnReachesTheOwnerOfTheConnection)
{
    const std::pair<std::string, std::string> cases[] = {{"\x08http/1.1\x02h2", "h2"}, {"\x08http/1.1", ""}};
    for (const auto& [offered, selected] : cases) {
        const TlsPair pair;
        int calls = 0;
        pair.server->SSLTrans_CTX_set_alpn_select_cb(SelectHttp2, nullptr);
        Interim_SetSSLUserData(pair.server.session.get(), &calls);
        ASSERT_EQ(pair.client->SSLTrans_set_alpn_protos(In(offered), Len(offered)), 0);
        ASSERT_TRUE(pair.Handshake());
        EXPECT_EQ(SelectedProtocol(pair.client), selected);
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(TlsSetup, ACipherListAlsoPutsTheServersOrderFirst)
{
    const TlsPair pair;
    EXPECT_EQ(pair.server->SSLTrans_set_cipher_list("ECDHE-RSA-AES128-GCM-SHA256"), 1);
    EXPECT_EQ(pair.client->SSLTrans_set_cipher_list("ECDHE-RSA-AES256-GCM-SHA384"), 1);
    EXPECT_TRUE(OpenSSL().SSLTrans_set_options(pair.server->SSLTrans_GetSSL(), 0, 0) & kSSLOptionServerPreference);
    EXPECT_FALSE(pair.Handshake());

    EXPECT_EQ(pair.server->SSLTrans_CTX_set_cipher_list("AES128-GCM-SHA256"), 1);
    EXPECT_TRUE(OpenSSL().SSLTrans_CTX_set_options(pair.server->SSLTrans_GetSSLCtx(), 0, 0) &
                kSSLOptionServerPreference);
}

}  // namespace
