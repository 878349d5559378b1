// Linux only: the peer is the openssl program.
#include "src/Depend/Encrypt/QelCryptInterface.h"
#include "tests/crypto/CryptoFixture.h"
#include "tests/support/posix/Process.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using KeyPeers = OneShotFixture;

// A non-zero exit is recorded as a test failure along with the program's error output, but the
// call still returns, so the caller goes on with whatever was printed.
std::string RunOpenSsl(std::vector<std::string> arguments, const std::string& input = {})
{
    arguments.insert(arguments.begin(), "openssl");
    const Finished run = RunProgram(arguments, input);
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.output;
}

// For contents below 256 bytes.
std::string Der(char tag, const std::string& content)
{
    // Up to 127 the length is a single byte; from 128 a 0x81 byte goes before it, so 176 bytes of
    // content start with the tag, 81 and B0.
    return tag + std::string(content.size() < 128 ? "" : "\x81") + static_cast<char>(content.size()) + content;
}

// Takes the next element off the front and gives its content.
std::string TakeDer(std::string& der)
{
    // The length is the last byte of the head. The cast to BYTE keeps a length such as 0xB0 from
    // turning negative where char is signed.
    const size_t head = der.at(1) == '\x81' ? 3 : 2;
    const std::string content = der.substr(head, static_cast<BYTE>(der.at(head - 1)));
    der.erase(0, head + content.size());
    return content;
}

// DER integers are signed and as short as possible: leading zeros go, and one comes back when the
// top bit is set. So 00 1A becomes 1A, while 00 9A is stripped to 9A and then padded to 00 9A
// again.
std::string DerInteger(std::string number)
{
    number.erase(0, number.find_first_not_of('\0'));
    return Der(0x02, std::string(number[0] & 0x80 ? 1 : 0, '\0') + number);
}

// Keeps the last 32 bytes of 32 zeros plus the integer: a 33-byte integer loses its sign byte, a
// 31-byte one gains a zero in front.
std::string Coordinate(const std::string& integer)
{
    return (std::string(32, '\0') + integer).substr(integer.size());
}

TEST_F(KeyPeers, RsaDecryptsWhatWasEncryptedForItsPublicKey)
{
    using Object = CQelCryptInterface;
    const struct {
        decltype(&Object::GeneratePublicKey) generate;
        decltype(&Object::DecryptByPrivateKey) decrypt;
        DWORD keyLength;
        size_t plainLength;
    } cases[] = {
        {&Object::GeneratePublicKey, &Object::DecryptByPrivateKey, 140, kRsa1024PlainSize},
        {&Object::GeneratePublicKey2048, &Object::DecryptByPrivateKey2048, 270, kRsa2048PlainSize},
    };
    const QelCryptPtr object(Interim_CreateQELEncrypt());
    for (const auto& c : cases) {
        Sized key;
        // Just the public key comes out here, so decryption has to run on the same object, after
        // this call.
        ASSERT_TRUE((object.get()->*c.generate)(key.Data(), &key.length));
        EXPECT_EQ(key.length, c.keyLength);
        WriteFile("key.der", key.Bytes());
        const std::string plain = RandomBytes(c.plainLength);
        const std::string cipher =
            RunOpenSsl({"pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", "key.der"}, plain);

        std::string decrypted(c.plainLength, '\0');
        EXPECT_TRUE((object.get()->*c.decrypt)(Len(cipher), In(cipher), Out(decrypted)));
        EXPECT_EQ(decrypted, plain);
    }
}

TEST_F(KeyPeers, EcdhAgreesOnBothNistCurves)
{
    for (const auto& [curve, name] : {std::pair{kCurveP256, "prime256v1"}, {kCurveP384, "secp384r1"}}) {
        SCOPED_TRACE(name);
        Sized point, pri, pub, secret;
        ASSERT_TRUE(crypto->SSLTrans_GenerateECDHPubPriKey(curve, point.Data(), &point.length, pri.Data(), &pri.length,
                                                           pub.Data(), &pub.length));
        WriteFile("ours.pem", RunOpenSsl({"ec", "-inform", "DER", "-pubout"}, pri.Bytes()));
        RunOpenSsl({"ecparam", "-genkey", "-noout", "-name", name, "-out", "theirs.pem"});
        const std::string theirs = RunOpenSsl({"ec", "-in", "theirs.pem", "-pubout", "-outform", "DER"});

        // A C++17 lambda cannot capture a structured binding, hence the copy of curve under
        // another name.
        const auto agree = [&, code = curve](const std::string& peer) {
            return crypto->SSLTrans_ECCDHComputeShareKey(code, secret.Data(), &secret.length, pri.Data(), pri.length,
                                                         In(peer), Len(peer));
        };
        // 50 bytes cut both encodings short, the 91 bytes of P-256 as well as the 120 of P-384.
        EXPECT_FALSE(agree(theirs.substr(0, 50)));
        ASSERT_TRUE(agree(theirs));
        EXPECT_EQ(secret.Bytes(), RunOpenSsl({"pkeyutl", "-derive", "-inkey", "theirs.pem", "-peerkey", "ours.pem"}));
    }
}

TEST_F(KeyPeers, Sm2WorksBothWays)
{
    KeyPair pair;
    ASSERT_TRUE(crypto->SSLTrans_GenerateSM2Key(pair.pub.Data(), &pair.pub.length, pair.pri.Data(), &pair.pri.length));
    // An EC private key as openssl reads it: version, key, curve under tag A0 and public point
    // under A1. The zero before the point is the bit string's count of unused bits.
    WriteFile("key.der",
              Der(0x30, FromHex("020101") + Der(0x04, pair.pri.Bytes()) + Der('\xa0', FromHex("06082a811ccf5501822d")) +
                            Der('\xa1', Der(0x03, '\0' + pair.pub.Bytes()))));
    const std::string plain = RandomBytes(70);

    const std::string ours = Sm2Encrypt(plain, pair.pub.Bytes(), 200).value();
    // The raw form is 0x04, then 32 bytes each of x, y and digest, then the ciphertext. With 70
    // bytes of plaintext the sequence holds at most 35 + 35 + 34 + 72 = 176 bytes, which Der can
    // still encode.
    const std::string framed = Der(0x30, DerInteger(ours.substr(1, 32)) + DerInteger(ours.substr(33, 32)) +
                                             Der(0x04, ours.substr(65, 32)) + Der(0x04, ours.substr(97)));
    EXPECT_EQ(RunOpenSsl({"pkeyutl", "-decrypt", "-keyform", "DER", "-inkey", "key.der"}, framed), plain);

    std::string theirs = RunOpenSsl({"pkeyutl", "-encrypt", "-keyform", "DER", "-inkey", "key.der"}, plain);
    std::string fields = TakeDer(theirs);
    std::string raw = "\x04" + Coordinate(TakeDer(fields));
    // TakeDer shortens fields on each call, so the calls stand in separate statements; inside one
    // expression their order would be unspecified.
    raw += Coordinate(TakeDer(fields));
    raw += TakeDer(fields);
    raw += TakeDer(fields);
    EXPECT_EQ(Sm2Decrypt(raw, pair.pri.Bytes(), 70), plain);
}

}  // namespace
