// Linux only: the device's cryptography is the openssl program's.
#include "tests/rudp/SecureFixture.h"
#include "tests/support/posix/Process.h"

using namespace Testing;

namespace {

// Host and device are created in the test itself, since nothing else here needs them.
class SecureOpenSsl : public SecureFixture, public ::testing::WithParamInterface<SecureDevice::Carrier> {};

INSTANTIATE_TEST_SUITE_P(Over, SecureOpenSsl, ::testing::Values(SecureDevice::kReliable, SecureDevice::kDatagram),
                         [](const auto& c) { return c.param == SecureDevice::kReliable ? "Rudp" : "Datagrams"; });

TEST_P(SecureOpenSsl, AgreesOnTheKeyAndTheCipher)
{
    SecureHost host;
    SecureDevice device(GetParam(), host.link.port);

    // The example of FIPS 197, appendix C.1.
    const std::string key = FromHex("000102030405060708090a0b0c0d0e0f");
    const std::string plain = FromHex("00112233445566778899aabbccddeeff");
    const std::string cipher = FromHex("69c4e0d86a7b0430d8cdb78070b4c55a");

    WriteFile("key.der", device.PublicKey());
    // The key goes to the program's standard input. Its default padding for RSA is PKCS #1 v1.5,
    // which the host has to undo.
    const Finished sealed =
        RunProgram({"openssl", "pkeyutl", "-encrypt", "-pubin", "-keyform", "DER", "-inkey", "key.der"}, key);
    ASSERT_EQ(device.Ask(SecureDevice::KeyExchange(sealed.output)), SecureDevice::Reply(200)) << sealed.errors;

    // 0x44 is the whole message, a head of 0x34 = 52 bytes and one block of 16. The same cipher
    // block serves twice: as body, and in the head, where it opens to 12 bytes of token followed
    // by the sequence number ccddeeff that also stands in the clear.
    device.Write("ZQVT" + FromHex("00000044 00000010 34 04 00 00 ccddeeff 00000000 00000020 00000000") + cipher +
                 FromHex("00000000") + cipher);
    const auto message = host.Next();
    EXPECT_EQ(message.bytes, plain);
    EXPECT_EQ(message.token, plain.substr(0, 12));

    // 16 bytes of text fill a block, so a block of padding follows: 52 + 32 = 84.
    ASSERT_EQ(host.Send(message, {"sixteen bytes ok", 0x21, 0x01020304}), 84);
    const std::string answer = device.Read();
    EXPECT_EQ(answer.substr(0, 32),
              "ZQVT" + FromHex("00000054 00000010 34 04 00 00 01020304 00000000 00000021 00000000"));
    // Joins the token block at 32 and the body at 52, leaving out the 4 bytes between them. In ECB
    // mode each block opens on its own, so the two can be decrypted in one run.
    const Finished opened = RunProgram({"openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", ToHex(key)},
                                       answer.substr(32, 16) + answer.substr(52));
    EXPECT_EQ(opened.output, message.token + FromHex("01020304") + "sixteen bytes ok" + std::string(16, '\0'));
}

}  // namespace
