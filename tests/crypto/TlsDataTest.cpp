#include "runtime/Clock.h"
#include "tests/core/LogFixture.h"
#include "tests/crypto/TlsFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using TlsData = CoreFixture;

// Runs a call on a thread of its own and moves the clock until it returns.
template <typename Call>
auto WithTimePassing(Call call)
{
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(Duration(5)) != std::future_status::ready) {
        ZRT_AdvanceTimeTick(kTlsPatience);
    }
    return result.get();
}

// Two ends in memory-BIO mode, whose ciphertext the test carries.
struct MemoryPair : TlsPair {
    MemoryPair()
    {
        EXPECT_TRUE(Handshake([&] { return server->SSLTrans_accept_with_timeout(server.Fd(), kTlsPatience); }));
        EXPECT_TRUE(client->SSL_BIO_set_read_write());
    }
};

std::string Encrypt(const TlsEnd& end, const std::string& plain)
{
    std::string cipher(256, '\0');
    cipher.resize(end->SSLTrans_write_with_BIO(In(plain), Len(plain), Out(cipher), Len(cipher)));
    EXPECT_TRUE(Interim_DrainSSLOutput(end.session.get(), cipher));
    return cipher;
}

// Decrypts in place, as a link does. Returns the result that ended the reading.
int Decrypt(const TlsEnd& end, std::string cipher, std::string& plain)
{
    for (int state = 0;;) {
        const int result = end->SSLTrans_read_with_BIO(In(cipher), Len(cipher), Out(cipher), Len(cipher), &state);
        EXPECT_EQ(state, result > 0);
        if (result < 1) {
            return result;
        }
        plain.append(cipher, 0, result);
    }
}

std::string HmacSha256(const std::string& key, const std::string& data)
{
    Sized mac;
    Interim_GetCryptionIns()->SSLTrans_HMAC_SHA(kHmacSha256, In(key), Len(key), In(data), data.size(), mac.Data(),
                                                &mac.length);
    return mac.Bytes();
}

// The first key of a TLS 1.2 connection (RFC 5246, 6.3), which is all that a client needs under the suite NULL-SHA256.
std::string ClientMacKey(SSL* ssl)
{
    const auto fetch = [](const char* function, void* object, size_t size) {
        std::string bytes(size, '\0');
        reinterpret_cast<size_t (*)(void*, BYTE*, size_t)>(LibraryFunction(SslLibrary(), function))(object, Out(bytes),
                                                                                                    size);
        return bytes;
    };
    void* session = reinterpret_cast<void* (*)(SSL*)>(LibraryFunction(SslLibrary(), "SSL_get_session"))(ssl);
    const std::string master = fetch("SSL_SESSION_get_master_key", session, 48);
    const std::string seed =
        "key expansion" + fetch("SSL_get_server_random", ssl, 32) + fetch("SSL_get_client_random", ssl, 32);
    return HmacSha256(master, HmacSha256(master, seed) + seed);
}

TEST_F(TlsData, MemoryModeCarriesMegabytesInOddPieces)
{
    const MemoryPair pair;
    const std::string message = RandomBytes(10 << 20);
    for (const auto& [from, to] : {std::pair{&pair.client, &pair.server}, {&pair.server, &pair.client}}) {
        const std::string cipher = Encrypt(*from, message);
        std::string plain;
        for (size_t done = 0, piece = 1; done < cipher.size(); done += piece) {
            piece = piece * 7 % 40009;
            ASSERT_EQ(Decrypt(*to, cipher.substr(done, piece), plain), -1);
        }
        EXPECT_TRUE(plain == message);
    }
    EXPECT_FALSE(pair.server.Send("x")) << "it would go nowhere";
}

TEST_F(TlsData, MemoryModeEndsAtATamperedRecordOrACloseNotification)
{
    const MemoryPair pair;
    std::string plain;
    EXPECT_EQ(Decrypt(pair.server, Flipped(Encrypt(pair.client, "secret"), 15), plain), 0);
    BYTE out[256];
    EXPECT_EQ(pair.server->SSLTrans_write_with_BIO(In("reply"), 5, out, sizeof(out)), 0) << "only an alert is pending";

    const TlsPair closing;
    ASSERT_TRUE(closing.Handshake() && closing.server->SSL_BIO_set_read_write() && closing.client.Send("last"));
    closing.client->SSLTrans_shutdown();
    closing.client.socket.ShutdownSend();
    ZRT_SetNonBlock(closing.server.Fd(), FALSE);
    EXPECT_EQ(Decrypt(closing.server, closing.server.socket.ReceiveToEnd(), plain), 0);
    EXPECT_EQ(plain, "last");
}

// The notification goes behind what waits to be sent, and the peer may still send, as its reply may be under way.
TEST_F(TlsData, MemoryModeSaysItHasEndedOnceAndReadsOnButNotAfterAFailure)
{
    const MemoryPair pair;
    BYTE out[256];
    ASSERT_EQ(pair.server->SSLTrans_write_with_BIO(In("last"), 4, out, 5), 5);
    std::string cipher(reinterpret_cast<char*>(out), 5);
    ASSERT_TRUE(Interim_WriteSSLCloseNotify(pair.server.session.get()));
    ASSERT_TRUE(Interim_DrainSSLOutput(pair.server.session.get(), cipher));
    std::string plain;
    EXPECT_EQ(Decrypt(pair.client, cipher, plain), 0);
    EXPECT_EQ(plain, "last");

    std::string again;
    EXPECT_TRUE(Interim_WriteSSLCloseNotify(pair.server.session.get()));
    EXPECT_TRUE(Interim_DrainSSLOutput(pair.server.session.get(), again));
    EXPECT_EQ(again, "");
    plain.clear();
    EXPECT_EQ(Decrypt(pair.server, Encrypt(pair.client, "more"), plain), -1);
    EXPECT_EQ(plain, "more");

    const MemoryPair failed;
    EXPECT_EQ(Decrypt(failed.server, Flipped(Encrypt(failed.client, "secret"), 15), plain), 0);
    EXPECT_FALSE(Interim_WriteSSLCloseNotify(failed.server.session.get()));
}

// OpenSSL answers each request with a warning, which nobody collects while the server has nothing to send.
TEST_F(TlsData, MemoryModeEndsAFloodOfRenegotiationRequests)
{
    const TlsPair pair;
    for (const TlsEnd* end : {&pair.client, &pair.server}) {
        ASSERT_EQ((*end)->SSLTrans_set_cipher_list("NULL-SHA256:@SECLEVEL=0"), 1);
    }
    ASSERT_TRUE(pair.Handshake() && pair.server->SSL_BIO_set_read_write());
    const std::string key = ClientMacKey(pair.client->SSLTrans_GetSSL());
    uint64_t sequence = 0;
    const auto record = [&](const char* type, const std::string& content) {
        const std::string head = FromHex(type) + FromHex("0303");
        const std::string mac =
            HmacSha256(key, BigEndian(++sequence, 8) + head + BigEndian(content.size(), 2) + content);
        return head + BigEndian(content.size() + mac.size(), 2) + content + mac;
    };

    const std::string emptyClientHello = FromHex("01000000");
    std::string plain;
    ASSERT_EQ(Decrypt(pair.server, record("16", emptyClientHello), plain), -1);
    ASSERT_EQ(Decrypt(pair.server, record("17", "still heard"), plain), -1);
    EXPECT_EQ(plain, "still heard");

    int result = -1;
    while (result == -1 && sequence < 100000) {
        result = Decrypt(pair.server, record("16", emptyClientHello), plain);
    }
    EXPECT_EQ(result, 0);
    std::string piledUp;
    Interim_DrainSSLOutput(pair.server.session.get(), piledUp);
    EXPECT_LT(piledUp.size(), 100000u);
}

TEST_F(TlsData, TheBlockingHandshakesLeaveTheServerInMemoryMode)
{
    const TlsPair pair;
    auto accepted = std::async(std::launch::async, [&] { return pair.server->SSLTrans_accept(pair.server.Fd()); });
    ASSERT_TRUE(pair.client->SSLTrans_connect(pair.client.Fd()));
    ASSERT_TRUE(accepted.get());
    ASSERT_TRUE(pair.server.socket.Send(Encrypt(pair.server, "hello")));
    EXPECT_EQ(pair.client.Receive(5), "hello");
}

TEST_F(TlsData, ShortReadsLoseNothingOfARecord)
{
    const TlsPair pair;
    ASSERT_TRUE(pair.Handshake());
    const std::string record = RandomBytes(100);
    ASSERT_EQ(pair.client->SSLTrans_write(In(record), 100), 100);
    std::string got = pair.server.Receive(10);
    std::string piece(30, '\0');
    ASSERT_EQ(pair.server->SSLTrans_read_with_timeout(pair.server.Fd(), Out(piece), 30, -1), 30);
    got += piece;
    BOOL allRead = TRUE;
    ASSERT_EQ(pair.server->SSLTrans_read(Out(piece), 30, &allRead), 30);
    EXPECT_FALSE(allRead);
    got += piece;

    ASSERT_TRUE(pair.server->SSL_BIO_set_read_write());
    EXPECT_EQ(Decrypt(pair.server, FromHex("17"), got), -1);
    EXPECT_EQ(got, record);
}

TEST_F(TlsData, AReadTellsNothingYetFromClosed)
{
    for (const bool notified : {true, false}) {
        SCOPED_TRACE(notified);
        const TlsPair pair;
        ASSERT_TRUE(pair.Handshake());
        BYTE byte = 0;
        BOOL allRead = FALSE;

        // A failure elsewhere leaves its codes in this thread's error queue.
        EXPECT_LT(pair.server->SSLTrans_CTX_load_verify_locations("missing"), 1);
        EXPECT_EQ(pair.server->SSLTrans_read(&byte, 1, &allRead), 0);
        EXPECT_EQ(ZRT_GetSystemLastError(), ZRT_EWOULDBLOCK);
        EXPECT_TRUE(allRead);
        EXPECT_EQ(pair.server->SSLTrans_read_with_timeout(pair.server.Fd(), &byte, 1, -1), 0);

        if (notified) {
            pair.client->SSLTrans_shutdown();
        } else {
            pair.client.socket.ShutdownSend();
        }
        ASSERT_TRUE(pair.server.socket.Readable(kPatience));
        ZRT_SetSystemLastError(ZRT_EWOULDBLOCK);
        EXPECT_EQ(pair.server->SSLTrans_read(&byte, 1, &allRead), 0);
        EXPECT_EQ(ZRT_GetSystemLastError(), 0u);
    }
}

TEST_F(TlsData, SeveralThreadsWriteWhileOneReads)
{
    constexpr size_t kSize = 4 << 20;
    const TlsPair pair;
    ASSERT_TRUE(pair.Handshake());
    const std::string a(kSize, 'a');
    const std::string b(kSize, 'b');
    auto echo = std::async(std::launch::async, [&] {
        for (size_t done = 0; done < 2 * kSize && pair.server.Send(pair.server.Receive(65536)); done += 65536) {
        }
    });
    auto sentA = std::async(std::launch::async, [&] { return pair.client.Send(a); });
    auto sentB = std::async(std::launch::async, [&] { return pair.client.Send(b); });
    const std::string echoed = pair.client.Receive(2 * kSize);
    EXPECT_TRUE(sentA.get() && sentB.get());
    EXPECT_TRUE(echoed == a + b || echoed == b + a);
}

TEST_F(TlsData, AWriteThatTimesOutCountsWhatWentAndCanGoOn)
{
    const TlsPair pair;
    ASSERT_TRUE(pair.Handshake());
    const std::string message = RandomBytes(24 << 20);
    const int sent = pair.client->SSLTrans_write_with_timeout(pair.client.Fd(), In(message), Len(message), 20);
    ASSERT_GT(sent, 0);
    ASSERT_LT(sent, Len(message));

    auto received = std::async(std::launch::async, [&] { return pair.server.Receive(message.size()); });
    const int rest = Len(message) - sent;
    EXPECT_EQ(pair.client->SSLTrans_write_with_timeout(pair.client.Fd(), In(message) + sent, rest, -1), rest);
    EXPECT_TRUE(received.get() == message);
}

TEST_F(TlsData, WritingToADeadPeerFailsWithoutASignal)
{
    TlsPair pair;
    ASSERT_TRUE(pair.Handshake());
    Interim_DetachSSLSocket(pair.server.session.get());
    pair.server.socket.Close();
    EXPECT_TRUE(WaitUntil([&] { return !pair.client.Send("anyone there?"); }));
    EXPECT_EQ(pair.client->SSLTrans_write(In("again"), 5), -1);
}

TEST_F(TlsData, FailedHandshakesReleaseTheConnection)
{
    CapturedLog log;
    const TlsPair silent;
    EXPECT_FALSE(WithTimePassing([&] { return silent.server.AcceptOnSocket(); }));
    EXPECT_FALSE(WithTimePassing([&] { return silent.client.Connect(); }));
    EXPECT_THAT(log.Take(), testing::HasSubstr("CSSLTrans::SSLTrans_SynAccept_with_timeout, Timeout"));
    EXPECT_EQ(silent.client->SSLTrans_GetSSL(), nullptr);
    EXPECT_EQ(silent.client->SSLTrans_write(In("x"), 1), -1);
    EXPECT_EQ(LastError(), kErrParameter);

    const TlsPair plainText;
    ASSERT_TRUE(plainText.client.socket.Send("GET / HTTP/1.1\r\n\r\n"));
    EXPECT_FALSE(plainText.server.AcceptOnSocket());
    EXPECT_EQ(plainText.server->SSLTrans_GetSSL(), nullptr);

    TlsPair again;
    EXPECT_FALSE(again.server->SSLTrans_accept_with_timeout(again.server.Fd(), 0));
    ASSERT_TRUE(again.server->SSLTrans_new());
    CoreBase_SetLastError(kErrNone);
    ASSERT_TRUE(again.server->SSLTrans_new());
    EXPECT_EQ(LastError(), kErrWrongState);
    EXPECT_TRUE(again.Handshake());
}

TEST_F(TlsData, ADetachedSessionLeavesItsDescriptorAlone)
{
    TlsPair pair;
    ASSERT_TRUE(pair.Handshake());
    auto waiting = std::async(std::launch::async, [&] {
        BYTE byte = 0;
        return pair.client->SSLTrans_read_with_timeout(pair.client.Fd(), &byte, 1, kTlsPatience);
    });
    Interim_DetachSSLSocket(pair.client.session.get());
    EXPECT_EQ(waiting.get(), -1);
    EXPECT_FALSE(pair.client.Send("late"));

    pair.client.session.reset();
    pair.client.socket.ShutdownSend();
    ZRT_SetNonBlock(pair.server.Fd(), FALSE);
    EXPECT_EQ(pair.server.socket.ReceiveToEnd(), "");
}

}  // namespace
