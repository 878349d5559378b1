/*
 * Checks AES, GCM, ChaCha20 and SM4 against known ciphertexts, and pins what happens to short
 * blocks, bad lengths, changed input and refused keys. The first tests go through the shared
 * crypto object of the fixture, which takes key and IV with the call. The last two use objects
 * from Interim_CreateQELEncrypt: one keeps its CBC key and IV between calls, the other is handed
 * to the ECB functions inside a parameter block. Buffers are often reused from one step to the
 * next, so the order of the calls matters.
 */
#include "src/Depend/Encrypt/QelCryptInterface.h"
#include "tests/crypto/CryptoFixture.h"

using namespace Ostrel;
using namespace Testing;

namespace {

using Ciphers = OneShotFixture;

// SP 800-38A.
const std::string kKey128 = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
const std::string kKey256 = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const std::string kIv = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string kPlain = FromHex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");
const std::string kEcb128 = FromHex("3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf");
const std::string kEcb256 = FromHex("f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870");
const std::string kCbc128 = FromHex("7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2");
const std::string kCbc256 = FromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d");

TEST_F(Ciphers, AesMatchesThePublishedVectors)
{
    // The third case gives a key length of 24 with the 32-byte key and expects the same output as
    // length 32, so a caller that passes 24 must still supply 32 bytes.
    const struct {
        std::string key;
        int keyLength;
        std::string ecb;
        std::string cbc;
    } cases[] = {{kKey128, 16, kEcb128, kCbc128}, {kKey256, 32, kEcb256, kCbc256}, {kKey256, 24, kEcb256, kCbc256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyLength);
        std::string text = kPlain;
        // Input and output are the same buffer here, so this also shows that the operation works
        // in place. The decryption below then starts from the ciphertext left in text.
        EXPECT_TRUE(crypto->SSLTrans_AesEcbEncrypt(In(c.key), In(text), Out(text), 32, c.keyLength));
        EXPECT_EQ(text, c.ecb);
        EXPECT_TRUE(crypto->SSLTrans_AesEcbDecrypt(In(c.key), In(text), Out(text), 32, c.keyLength));
        EXPECT_EQ(text, kPlain);

        std::string iv = kIv;
        EXPECT_TRUE(crypto->SSLTrans_AesCbcEncrypt(In(c.key), In(text), Out(text), 32, c.keyLength, Out(iv)));
        EXPECT_EQ(text, c.cbc);
        // Encryption writes the last ciphertext block back into the IV, which lets a following
        // call go on with the chain. With 32 bytes of text, that is the block at offset 16.
        EXPECT_EQ(iv, c.cbc.substr(16));
        // The IV has moved on during encryption, and decryption needs the one that encryption
        // began with.
        iv = kIv;
        EXPECT_TRUE(crypto->SSLTrans_AesCbcDecrypt(In(c.key), In(text), Out(text), 32, c.keyLength, In(iv)));
        EXPECT_EQ(text, kPlain);
        EXPECT_EQ(iv, kIv);
    }
}

TEST_F(Ciphers, AesPadsAPartialBlockWithZerosAndWillNotDecryptOne)
{
    // 20 bytes of text take up two blocks: the last 4 bytes are followed by 12 zeros. Decryption
    // gives those zeros back, since nothing in the output records the original length.
    const std::string padded = kPlain.substr(0, 20) + std::string(12, '\0');
    std::string text(32, '?');
    std::string iv = kIv;
    ASSERT_TRUE(crypto->SSLTrans_AesEcbEncrypt(In(kKey128), In(kPlain), Out(text), 20, 16));
    ASSERT_TRUE(crypto->SSLTrans_AesEcbDecrypt(In(kKey128), In(text), Out(text), 32, 16));
    EXPECT_EQ(text, padded);
    ASSERT_TRUE(crypto->SSLTrans_AesCbcEncrypt(In(kKey128), In(kPlain), Out(text), 20, 16, Out(iv)));
    // The IV comes from kIv because the encryption above has overwritten iv.
    ASSERT_TRUE(crypto->SSLTrans_AesCbcDecrypt(In(kKey128), In(text), Out(text), 32, 16, In(kIv)));
    EXPECT_EQ(text, padded);

    // 20 is not a multiple of the block size. -16 is one, so it has to be refused for its sign.
    for (const int length : {20, -16}) {
        EXPECT_FALSE(crypto->SSLTrans_AesEcbDecrypt(In(kKey128), In(kPlain), Out(text), length, 16));
        EXPECT_FALSE(crypto->SSLTrans_AesCbcDecrypt(In(kKey128), In(kPlain), Out(text), length, 16, In(kIv)));
    }
    EXPECT_FALSE(crypto->SSLTrans_AesEcbEncrypt(In(kKey128), In(kPlain), Out(text), -16, 16));
    EXPECT_FALSE(crypto->SSLTrans_AesCbcEncrypt(In(kKey128), In(kPlain), Out(text), -16, 16, Out(iv)));
    EXPECT_FALSE(crypto->SSLTrans_AesEcbEncrypt(nullptr, In(kPlain), Out(text), 16, 16));
    // The text still holds the last good decryption, which shows that none of the refused calls
    // wrote to it.
    EXPECT_EQ(text, padded);
}

// The second test case of the GCM paper: key, IV and text are all zeros.
TEST_F(Ciphers, GcmUsesTheZeroIvAndRefusesTampering)
{
    const std::string zeros(16, '\0');
    Sized cipher;
    std::string tag(16, '?');
    // The same call is refused with 16 and 1 as its fourth and fifth arguments, and accepted with
    // 0 for both.
    EXPECT_FALSE(
        crypto->SSLTrans_AesGcmEncrypt(cipher.Data(), &cipher.length, Out(tag), 16, 1, In(zeros), In(zeros), 16));
    ASSERT_TRUE(
        crypto->SSLTrans_AesGcmEncrypt(cipher.Data(), &cipher.length, Out(tag), 0, 0, In(zeros), In(zeros), 16));
    EXPECT_EQ(ToHex(cipher.Bytes()), "0388dace60b6a392f328c2b971b2fe78");
    EXPECT_EQ(ToHex(tag), "ab6e47d42cec13bdf53a67b21257bddf");

    Sized plain;
    // Key and IV setting stay the same for each attempt, so that a refusal can come only from the
    // changed text or tag.
    const auto decrypt = [&](const std::string& text, const std::string& givenTag) {
        return crypto->SSLTrans_AesGcmDecrypt(plain.Data(), &plain.length, In(givenTag), Len(givenTag), 0, In(zeros),
                                              In(text), Len(text));
    };
    EXPECT_FALSE(decrypt(Flipped(cipher.Bytes(), 3), tag));
    EXPECT_FALSE(decrypt(cipher.Bytes(), Flipped(tag, 15)));
    EXPECT_FALSE(decrypt(cipher.Bytes(), ""));
    EXPECT_TRUE(decrypt(cipher.Bytes(), tag));
    // Read after the one accepted call. The refused attempts share this buffer, so its content
    // means nothing before that.
    EXPECT_EQ(plain.Bytes(), zeros);
}

TEST_F(Ciphers, ChaCha20SpreadsItsCounterOverFourBytes)
{
    // Serves as both the 16 bytes of text and the 32-byte key. Encrypting zeros yields the bare
    // key stream, which can be compared directly with the published one.
    const std::string zeros(32, '\0');
    const std::string nonce = FromHex("000000000000000000000002");
    const std::pair<DWORD, std::string> cases[] = {
        {0, "c2c64d378cd536374ae204b9ef933fcd"},  // RFC 8439 A.1, the fifth
        {255, "c2c64d378cd536374ae204b9ef933fcd"},
        {256, "a2b553a02f8f83b4d81a6753313de8aa"},  // openssl enc, with the block counter 0x01010101
    };
    // Counters 0 and 255 give the same stream, so the lowest byte has no effect on it. 256 puts a
    // 1 into each of the four bytes of the block counter.
    for (const auto& [counter, stream] : cases) {
        Sized out;
        EXPECT_TRUE(crypto->SSLTrans_ChaCha20(out.Data(), &out.length, In(zeros), 16, In(zeros), counter, In(nonce)));
        EXPECT_EQ(ToHex(out.Bytes()), stream);
    }
}

// The key and block of GB/T 32907, whose ciphertext begins the ECB case; the rest are from openssl enc.
TEST_F(Ciphers, Sm4RunsInEveryMode)
{
    const std::string key = FromHex("0123456789abcdeffedcba9876543210");
    // 20 bytes, one full block and a part. ECB and CBC pad this to 32 bytes, while CFB, OFB and
    // CTR keep it at 20.
    const std::string plain = key + "tail";
    const auto run = [&](const std::string& input, DWORD mode, BOOL encrypt) -> std::optional<std::string> {
        // Padding adds at most one block of 16 bytes, so this room is enough in each mode. The
        // result is cut to the length that the call reports.
        std::string output(input.size() + 16, '\0');
        SSL_SM4_PARAM param{In(input), Len(input), Out(output), 0, In(key), In(kIv), mode};
        return crypto->SSLTrans_SM4(&param, encrypt) ? std::optional(output.substr(0, param.iOutputLen)) : std::nullopt;
    };
    const std::pair<DWORD, std::string> cases[] = {
        {kSm4Ecb, "681edf34d206965e86b3e94f536e4246db21e8c1f6888ff66a1627c1a1097d1e"},
        {kSm4Cbc, "a9a268883a336315bac0c9c9ff350ab12de808d6578b042899240e079d7c4680"},
        {kSm4CbcAlias, "a9a268883a336315bac0c9c9ff350ab12de808d6578b042899240e079d7c4680"},
        {kSm4Cfb128, "07bbd906b40da542d4514d1a97fccb7ac5c26e2c"},
        {kSm4Ofb, "07bbd906b40da542d4514d1a97fccb7a878e2b20"},
        {kSm4Ctr, "07bbd906b40da542d4514d1a97fccb7a1b666427"},
    };
    // The three stream modes agree in their first 16 bytes, because each begins by encrypting the
    // same IV. They differ from the second block on.
    for (const auto& [mode, cipher] : cases) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(run(plain, mode, TRUE), FromHex(cipher));
        EXPECT_EQ(run(FromHex(cipher), mode, FALSE), plain);
    }
    EXPECT_EQ(run(plain, 6, TRUE), std::nullopt);
    // The first block alone decrypts to the key bytes, which end in 0x32 0x10. A last byte of 0x10
    // announces 16 padding bytes of that value, and the others do not match.
    EXPECT_EQ(run(FromHex(cases[0].second).substr(0, 16), kSm4Ecb, FALSE), std::nullopt) << "bad padding";
}

TEST_F(Ciphers, ASessionObjectChainsItsCbcEncryptions)
{
    const QelCryptPtr object(Interim_CreateQELEncrypt());
    ASSERT_TRUE(object->SetAesCbcKey(In(kKey128), 16) && object->SetAesCbcIv(In(kIv), 16));
    // A refused key or IV must leave the earlier one in force, since the calls below still expect
    // kKey128 and kIv.
    EXPECT_FALSE(object->SetAesCbcKey(In(kKey256 + "x"), 33));
    EXPECT_FALSE(object->SetAesCbcIv(In(kKey256), -1));

    std::string text(32, '\0');
    // Decrypting first shows that it does not move the encryption chain: the next encryption still
    // starts from kIv.
    EXPECT_TRUE(object->AesCbcDecrypt(In(kCbc128), 32, Out(text), 32));
    EXPECT_EQ(text, kPlain);
    EXPECT_TRUE(object->AesCbcEncrypt(In(kPlain), 16, Out(text), 16));
    // The second half continues from the last block of the first, so the two calls together equal
    // one encryption of 32 bytes.
    EXPECT_TRUE(object->AesCbcEncrypt(In(kPlain) + 16, 16, Out(text) + 16, 16));
    EXPECT_EQ(text, kCbc128);
}

TEST_F(Ciphers, TheEcbCallsFailOnARefusedKeyOrTooLittleRoom)
{
    const QelCryptPtr object(Interim_CreateQELEncrypt());
    std::string text(32, '\0');
    const auto run = [&](auto call, const std::string& input, DWORD room, const std::string& key) {
        const AES_ECB_PARAM param{object.get(), In(input), DWORD(input.size()), Out(text),
                                  room,         In(key),   DWORD(key.size())};
        return call(&param);
    };
    EXPECT_TRUE(run(Interim_EncryptByAesEcb, kPlain, 32, kKey256));
    EXPECT_EQ(text, kEcb256);
    // Leaves kPlain in text. The refused calls below write to the same buffer if they write at
    // all, and the last check would notice.
    EXPECT_TRUE(run(Interim_DecryptByAesEcb, kEcb128, 32, kKey128));

    EXPECT_FALSE(run(Interim_EncryptByAesEcb, kPlain, 32, kKey256 + "x"));
    EXPECT_FALSE(run(Interim_DecryptByAesEcb, kPlain, 32, kKey256 + "x"));
    // 20 bytes are padded to 32, so a room of 31 is one byte short.
    EXPECT_FALSE(run(Interim_EncryptByAesEcb, kPlain.substr(0, 20), 31, kKey128));
    EXPECT_FALSE(run(Interim_DecryptByAesEcb, kPlain.substr(0, 20), 32, kKey128));
    EXPECT_FALSE(Interim_EncryptByAesEcb(nullptr));
    EXPECT_EQ(text, kPlain);
}

}  // namespace
