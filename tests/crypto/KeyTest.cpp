/*
 * Covers the key pairs: RSA decryption and generation, the timed renewal of the server pair, ECDH
 * agreement and SM2 encryption. Where a pair is generated, the test carries it through a full
 * exchange instead of comparing it with fixed bytes, since it differs from run to run. The
 * refusals then change one thing at a time: a byte, a length, a key or the room for the output.
 */
#include "runtime/Clock.h"
#include "src/Depend/Encrypt/QelCryptInterface.h"
#include "src/Depend/Encrypt/RSAKey.h"
#include "tests/crypto/CryptoFixture.h"
#include "tests/support/Environment.h"
#include "tests/support/Module.h"
#include "tests/support/Wait.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Keys = OneShotFixture;

// Made for this test with openssl genrsa and pkeyutl.
const std::string kRsaPrivateKey = FromHex(
    "3082025b02010002818100de24d635986c4b9d0c412805d8a08aff161341e20c2c250adebc5d3453a3cb9c346ba769435f2d3d8bdc1116aa"
    "4e0211abf905de45335d81abe80e1f7040aad70e586c274a5dc7e766b1e35c52beb65fdf8bc4164d82063a6ba156ddb816f533fee712178c"
    "c3d82db7e048b173d848205d571bc57e00565ce79f508bcab23d5f020301000102818069ecc2bfd7a87bfdace43cc35ce260a4f5cfc4f096"
    "c14e007ae8f2c08ac965c35c33a1264e5bc9e4b915fc880439223f6ef3555b014056ec081ea4ed54c7612e3b560ab90753e54ff846df9038"
    "0b14a8a0f245f0756915a3afabc6e2df89cfcf3be2cd83a813a270c98d80ea66a5e70c6698f4e69323d431f59b434fa073a2a1024100f15a"
    "8c578efcda415c9c67b8074edc115028eac5d090f9812100fe568a04d5cc77cec9e4f6c83decd92a1a86fd1df7c32b4d4eab47f70be159cf"
    "1091be660c39024100eb9fdcc58a6a68cee78a1f3a212c046a87e4291936b938873e794c554122db280efff4e9f9af6dd96be3e34ab1d6b9"
    "ec75c666c9c3eb1df812f099cd8d10c65702407c5134aac11712e0c9f032288373263db0b972bc73c2c911af4b50b6889f16f51bdd22f751"
    "fa309378048ce76d276b80572499d9f5d69582fcfc803f6200345902400f7fd18ef0fef4ebff5117a2c441d7fc85f9dd363a624eb49ec86d"
    "dc01cfe028af6be8d9674241f0966744314aa77c4d70a5df67104b2c0a807c71319340f23b02401b13b486ddf078b352bc33ddd0f42683f2"
    "ee629f05f593bf2052f65d7d62fbbe798dd17de5cc619e9931d2a0d5378f3e2438d7358e769c3e714937e2f3b9dbc5");
const std::string kRsaCiphertext = FromHex(
    "6a7a24fa5596628875c02e543c8fc3742690f6e27bdd40af5c804da2332cb174b37e1b64b7e855715e3f755462d081616aaea0d47e96f6e8"
    "dad7b791c9ab28f155c5517e0747968ea238140fd8d22c447b816498abaa57ee3a60ff727d787a082450f7813a2c1eaa1098c08fcee7a5fb"
    "be2ffe7302b9e02e04cf0884ef1a78c4");

TEST_F(Keys, RsaDecryptsWithinItsDocumentedRoom)
{
    // The 16 bytes past the documented size are a guard: decryption may use the room before them
    // but must leave them as they are.
    std::string plain(kRsa1024PlainSize + 16, '?');
    DWORD unused = 0;
    const auto decrypt = [&](const std::string& key, const std::string& cipher) {
        return CRSAKey::DecryptData(In(key), Len(key), In(cipher), Len(cipher), Out(plain), &unused);
    };
    ASSERT_TRUE(decrypt(kRsaPrivateKey, kRsaCiphertext));
    // The plaintext is 16 bytes. What follows it, up to the guard, is left unchecked.
    EXPECT_EQ(plain.substr(0, 16), "0123456789abcdef");
    EXPECT_EQ(plain.substr(kRsa1024PlainSize), std::string(16, '?'));

    // In turn: a ciphertext one byte too long, an empty one, a key cut off inside its encoding,
    // and a key followed by 1024 extra bytes.
    EXPECT_FALSE(decrypt(kRsaPrivateKey, kRsaCiphertext + "x"));
    EXPECT_FALSE(decrypt(kRsaPrivateKey, ""));
    EXPECT_FALSE(decrypt(kRsaPrivateKey.substr(0, 100), kRsaCiphertext));
    EXPECT_FALSE(decrypt(kRsaPrivateKey + std::string(1024, '\0'), kRsaCiphertext));
}

// The peer encrypts with OpenSSL itself, under the public key that the object gave it.
TEST_F(Keys, EachPairSizeDecryptsWhatItsPublicKeyEncrypted)
{
    const Module library(CryptoLibrary());
    // The signatures are spelled out here with plain pointers for the key, so the test needs no
    // OpenSSL headers. A wrong signature would not be noticed by the compiler.
    const auto decode = library.Find<void*(void**, const BYTE**, long)>("d2i_RSAPublicKey");
    const auto encrypt = library.Find<int(int, const BYTE*, BYTE*, void*, int)>("RSA_public_encrypt");
    const auto release = library.Find<void(void*)>("RSA_free");
    ASSERT_TRUE(decode && encrypt && release);

    using Generate = BOOL (CQelCryptInterface::*)(BYTE*, DWORD*);
    using Decrypt = BOOL (CQelCryptInterface::*)(DWORD, const BYTE*, BYTE*);
    // The public length follows from the encoding. For 1024 bits it is 3 bytes of outer header, 3
    // of number header, a leading zero, 128 of modulus and 5 of exponent, 140 in all. For 2048
    // bits it is 4 + 4 + 1 + 256 + 5 = 270.
    const struct {
        Generate generate;
        Decrypt decrypt;
        DWORD publicLength;
        size_t room;
    } cases[] = {
        {&CQelCryptInterface::GeneratePublicKey, &CQelCryptInterface::DecryptByPrivateKey, 140, kRsa1024PlainSize},
        {&CQelCryptInterface::GeneratePublicKey2048, &CQelCryptInterface::DecryptByPrivateKey2048, 270,
         kRsa2048PlainSize},
    };
    const QelCryptPtr object(Interim_CreateQELEncrypt());
    const std::string linkKey = RandomBytes(16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publicLength);
        Sized pub;
        ASSERT_TRUE((object.get()->*c.generate)(pub.Data(), &pub.length));
        ASSERT_EQ(pub.length, c.publicLength);
        EXPECT_EQ(pub.room[0], '\x30');

        // The decoder moves the pointer that it is given past the key, so it gets a copy of its
        // own.
        const BYTE* pDer = pub.Data();
        void* key = decode(nullptr, &pDer, pub.length);
        ASSERT_NE(key, nullptr);
        // An RSA ciphertext is as long as the modulus, 128 or 256 bytes, so twice the public
        // length is ample.
        std::string cipher(c.publicLength * 2, '\0');
        constexpr int kPkcs1Padding = 1;
        const int cipherLength = encrypt(Len(linkKey), In(linkKey), Out(cipher), key, kPkcs1Padding);
        // Freed before the check below, which leaves the function when it fails and would
        // otherwise leak the key.
        release(key);
        ASSERT_GT(cipherLength, 0);

        // Exactly the documented room for this key size, so the decryption must manage with it.
        std::string plain(c.room, '\0');
        ASSERT_TRUE((object.get()->*c.decrypt)(cipherLength, In(cipher), Out(plain)));
        EXPECT_EQ(plain.substr(0, 16), linkKey);
    }
}

TEST_F(Keys, TheServerPairIsRenewedEveryMinuteUntilStopped)
{
    CRSAKey* key = Core().GetRSAEncrypt();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Core().GetRSAEncrypt(), key);
    // Takes both halves of the pair, as the call requires, but compares just the public one.
    const auto current = [&] {
        KeyPair pair;
        key->GetRSAKey(pair.pub.Data(), &pair.pub.length, pair.pri.Data(), &pair.pri.length);
        return pair.pub.Bytes();
    };
    const std::string first = current();
    EXPECT_EQ(first.size(), 140u);
    // Without a step of the clock, asking again must not produce a new pair.
    EXPECT_EQ(current(), first);

    // Each attempt moves the clock on by another minute and then looks again, so the test does not
    // depend on the renewal being done right after the first step.
    EXPECT_TRUE(WaitUntil([&] {
        ZRT_AdvanceTimeTick(60000);
        return current() != first;
    }));
    EXPECT_EQ(current().size(), 140u);
    key->Stop();
    // After the stop the reported length is 0, so a stopped object hands out no key at all.
    EXPECT_EQ(current(), "");
}

TEST_F(Keys, BothSidesOfAnEcdhExchangeAgree)
{
    // A point is one marker byte and two coordinates: 65 bytes for 32-byte coordinates, 97 for 48.
    // The secret is as long as one coordinate. A DER form is reported for P-256 alone, 91 bytes,
    // and its length is 0 for the other two.
    const struct {
        DWORD curve;
        DWORD pointLength;
        DWORD derLength;
        DWORD secretLength;
    } cases[] = {{kCurveP256, 65, 91, 32}, {kCurveP384, 97, 0, 48}, {kCurveSM2, 65, 0, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        struct {
            Sized point, pri, der, secret;
        } a, b;
        for (auto* side : {&a, &b}) {
            ASSERT_TRUE(crypto->SSLTrans_GenerateECDHPubPriKey(c.curve, side->point.Data(), &side->point.length,
                                                               side->pri.Data(), &side->pri.length, side->der.Data(),
                                                               &side->der.length));
        }
        EXPECT_EQ(a.point.length, c.pointLength);
        EXPECT_EQ(a.der.length, c.derLength);

        // The own side is a generic parameter because its struct has no name.
        const auto agree = [&](auto& own, const std::string& point) {
            return crypto->SSLTrans_ECDHComputeShareKey(c.curve, own.secret.Data(), &own.secret.length, own.pri.Data(),
                                                        own.pri.length, In(point), Len(point));
        };
        // Byte 5 lies in the first coordinate, so the pair of coordinates no longer satisfies the
        // curve equation.
        EXPECT_FALSE(agree(a, Flipped(b.point.Bytes(), 5))) << "off the curve";
        // A single zero byte is the standard encoding of the point at infinity.
        EXPECT_FALSE(agree(a, std::string(1, '\0'))) << "at infinity";
        ASSERT_TRUE(agree(a, b.point.Bytes()) && agree(b, a.point.Bytes()));
        EXPECT_EQ(a.secret.length, c.secretLength);
        EXPECT_EQ(a.secret.Bytes(), b.secret.Bytes());
    }

    KeyPair pair;
    // P-256 has a DER form to deliver, and the call fails when the buffer and length for it are
    // null.
    for (const DWORD curve : {DWORD{5}, kCurveP256}) {
        EXPECT_FALSE(crypto->SSLTrans_GenerateECDHPubPriKey(curve, pair.pub.Data(), &pair.pub.length, pair.pri.Data(),
                                                            &pair.pri.length, nullptr, nullptr));
    }
}

TEST_F(Keys, Sm2GivesBackOnlyWhatWasEncrypted)
{
    KeyPair pair;
    ASSERT_TRUE(crypto->SSLTrans_GenerateSM2Key(pair.pub.Data(), &pair.pub.length, pair.pri.Data(), &pair.pri.length));
    const std::string pub = pair.pub.Bytes();
    const std::string pri = pair.pri.Bytes();
    // SM2 draws its key stream in pieces of 32 bytes, so 32 and 33 sit on either side of the step
    // to a second piece.
    for (const int length : {1, 32, 33, 1000}) {
        SCOPED_TRACE(length);
        const std::string plain = RandomBytes(length);
        // The ciphertext adds 97 bytes: a point of 65 and a hash of 32. Room for 96 is one too
        // few.
        EXPECT_EQ(Sm2Encrypt(plain, pub, length + 96), std::nullopt);
        const std::string cipher = Sm2Encrypt(plain, pub, length + 200).value();
        EXPECT_EQ(Len(cipher), length + 97);
        EXPECT_EQ(Sm2Decrypt(cipher, pri, length + 1), plain);
        // Byte 0 is the marker in front of the point. Decryption gives the same text with it
        // changed.
        EXPECT_EQ(Sm2Decrypt(Flipped(cipher, 0), pri, length), plain);

        EXPECT_EQ(Sm2Decrypt(cipher, pri, length - 1), std::nullopt);
        // Byte 31 is the last of a 32-byte private key, so this is a valid length with another
        // value.
        EXPECT_EQ(Sm2Decrypt(cipher, Flipped(pri, 31), length), std::nullopt);
        // 97 bytes hold the point and the hash but no text.
        EXPECT_EQ(Sm2Decrypt(cipher.substr(0, 97), pri, length), std::nullopt);
        // 96 is the last byte of the hash and 97 the first of the text, so the boundary between
        // them is covered from both sides.
        for (const size_t position : {1, 96, 97}) {  // in C1, C3 and C2
            EXPECT_EQ(Sm2Decrypt(Flipped(cipher, position), pri, length), std::nullopt);
        }
    }
    EXPECT_EQ(Sm2Encrypt("", pub, 200), std::nullopt);
    EXPECT_EQ(Sm2Encrypt("x", Flipped(pub, 9), 200), std::nullopt);
}

}  // namespace
