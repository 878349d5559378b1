/*
 * Pads and encrypts, decrypts and unpads, signs, checks signatures and derives keys for one
 * session. The methods that do the work are const and take a new SSL object from NewCryptoSession
 * for it, so calls share only the handle and the IV, which stay as constructed. Decryption runs
 * Decrypt and then RemovePadding over the same buffer, and CheckSignature computes the signature
 * afresh and compares it. Both key generators end in HexKey, so their keys consist of hexadecimal
 * characters. Failures are reported by FALSE or an empty optional.
 */
#include "src/Base/Transmit/Mqtt/MqttCrypto.h"

#include <algorithm>

#include "src/Base/Utils/Logging.h"
#include "src/ComInterfaceCoreBase_DevCom/CoreBase.h"
#include "ssl/SSLTransInterface.h"

namespace Ostrel {
namespace {

constexpr size_t kMaxSignedSize = 128;
constexpr BYTE kMaxRandom = 254;
// Serves both as the AES key length in bytes and as the number of hexadecimal digits in a key, so
// half as many raw bytes make up one key.
constexpr int kKeySize = std::tuple_size_v<MqttKey>;

// The result can be null, so callers test it before use. It is released when the caller's
// SSLTransPtr goes out of scope.
SSLTransPtr NewCryptoSession()
{
    return SSLTransPtr(Interim_CreateSSLTransEx(kSSLVersionSSL23));
}

const BYTE* BytesOf(std::string_view bytes)
{
    return reinterpret_cast<const BYTE*>(bytes.data());
}

// The upper-case hexadecimal digits of the first eight bytes.
MqttKey HexKey(const BYTE* pBytes)
{
    // One element more than the key has, which leaves room for a terminator. Only the digits are
    // copied on, so the key itself is not a C string and has to be passed with its length.
    char szDigits[kKeySize + 1];
    CoreBase_BinToHexStr(pBytes, kKeySize / 2, TRUE, szDigits);
    MqttKey key;
    std::copy_n(szDigits, key.size(), key.begin());
    return key;
}

// Takes as long wherever the difference lies.
bool SameSignature(const MqttSignature& expected, std::string_view received)
{
    // Past this test both sides have 32 bytes, so the loop can index them with the same counter.
    if (received.size() != expected.size()) {
        return false;
    }
    BYTE byDifference = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        // XOR gives zero only for equal bytes, and OR keeps a bit once it is set. 0x41 against
        // 0x43 leaves 0x02, which no later byte can clear, so the loop needs no early exit.
        byDifference |= expected[i] ^ static_cast<BYTE>(received[i]);
    }
    return byDifference == 0;
}

}  // namespace

// pIV must point to kMqttIVSize readable bytes. They are copied, so the caller's buffer may go
// away afterwards.
CMqttCrypto::CMqttCrypto(int iMQTTHandle, const BYTE* pIV) : m_iHandle(iMQTTHandle)
{
    std::copy_n(pIV, m_iv.size(), m_iv.begin());
}

// *pOutputLength is written only on success.
BOOL CMqttCrypto::AesCbc128EncPadding(const std::optional<MqttKey>& key, std::string_view input, BYTE* pOutputBuf,
                                      DWORD* pOutputLength) const
{
    if (input.empty() || !pOutputBuf || !pOutputLength) {
        LogError(
            "[%d]CMqttServerSession::AesCbc128EncPadding, Invalid Param, pInputBuf[0x%X], pOutputBuf[0x%X], pOutputLength[0x%X], dwInputLength[%d]",
            m_iHandle, LogPtr(input.data()), LogPtr(pOutputBuf), LogPtr(pOutputLength),
            static_cast<DWORD>(input.size()));
        return FALSE;
    }
    if (!key) {
        LogError("[%d]CMqttServerSession::AesCbc128EncPadding, Key is not set", m_iHandle);
        return FALSE;
    }
    const SSLTransPtr crypto = NewCryptoSession();
    if (!crypto) {
        LogError("[%d]CMqttServerSession::AesCbc128EncPadding, Interim_CreateSSLTransEx Failed", m_iHandle);
        return FALSE;
    }

    // 20 bytes grow to 32 with twelve bytes of 0x0C, and 16 bytes grow to 32 with sixteen bytes of
    // 0x10. There is at least one padding byte, which RemovePadding depends on.
    const int iPaddedLength = static_cast<int>(GetPaddingLength(input.size()));
    const size_t padding = iPaddedLength - input.size();
    // The padding bytes hold their own number, so the last byte tells the receiver how many to
    // drop. The padded text is built in the output buffer and then encrypted in place.
    std::fill_n(std::copy(input.begin(), input.end(), pOutputBuf), padding, static_cast<BYTE>(padding));
    auto iv = m_iv;  // encryption overwrites it
    if (!crypto->SSLTrans_AesCbcEncrypt(key->data(), pOutputBuf, pOutputBuf, iPaddedLength, kKeySize, iv.data())) {
        LogError("[%d]CMqttServerSession::AesCbc128EncPadding, SSLTrans_AesCbcEncrypt Failed, dwInputLengthPadding[%d]",
                 m_iHandle, iPaddedLength);
        return FALSE;
    }
    *pOutputLength = iPaddedLength;
    return TRUE;
}

BOOL CMqttCrypto::AesCbc128DecPadding(const std::optional<MqttKey>& key, std::string_view input, BYTE* pOutputBuf,
                                      DWORD* pOutputLength) const
{
    // The order matters: RemovePadding reads the decrypted text, and it relies on Decrypt having
    // refused sizes that are zero or not a whole number of blocks.
    if (!Decrypt(key, input, pOutputBuf) || !RemovePadding(pOutputBuf, input.size(), pOutputLength)) {
        LogError("[%d]CMqttServerSession::AesCbc128DecPadding, Failed, dwAesResult[%d]", m_iHandle, 1);
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttCrypto::Decrypt(const std::optional<MqttKey>& key, std::string_view input, BYTE* pOutputBuf) const
{
    const int iLength = static_cast<int>(input.size());
    // Zero needs a test of its own because 0 % 16 is 0, and RemovePadding would then read the byte
    // before the buffer.
    if (input.empty() || input.size() % kBlockSize != 0) {
        LogError("[%d]CMqttServerSession::AesCbc128DecPadding, Invalid dwInputLength[%d]", m_iHandle, iLength);
        return FALSE;
    }
    if (!key) {
        LogError("[%d]CMqttServerSession::AesCbc128DecPadding, Key is not set", m_iHandle);
        return FALSE;
    }
    const SSLTransPtr crypto = NewCryptoSession();
    if (!crypto) {
        LogError("[%d]CMqttServerSession::AesCbc128DecPadding, Interim_CreateSSLTransEx Failed", m_iHandle);
        return FALSE;
    }
    // In a const method m_iv.data() points to const bytes, so the IV goes in without the copy that
    // encryption makes.
    if (!crypto->SSLTrans_AesCbcDecrypt(key->data(), BytesOf(input), pOutputBuf, iLength, kKeySize, m_iv.data())) {
        LogError("[%d]CMqttServerSession::AesCbc128DecPadding, SSLTrans_AesCbcDecrypt Failed, pSSLInterface[0x%X]",
                 m_iHandle, LogPtr(crypto.get()));
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttCrypto::RemovePadding(const BYTE* pPadded, size_t size, DWORD* pOutputLength) const
{
    const BYTE byPaddingChar = pPadded[size - 1];
    // The range is 1 to 16. As the size is at least 16 here, the subtractions below cannot wrap
    // around.
    if (byPaddingChar == 0 || byPaddingChar > kBlockSize) {
        LogError("[%d]CMqttServerSession::AesCbc128DecPadding, Invalid byPaddingChar[%d]", m_iHandle, byPaddingChar);
        return FALSE;
    }
    // With size 32 and a last byte of 3, bytes 29 to 31 must all be 3 and the output length
    // becomes 29. A single block of sixteen 0x10 bytes gives length 0, which counts as success.
    for (size_t i = size - byPaddingChar; i < size; ++i) {
        if (pPadded[i] != byPaddingChar) {
            LogError("[%d]CMqttServerSession::AesCbc128DecPadding, byOtherChar[%d] != byPaddingChar[%d]", m_iHandle,
                     pPadded[i], byPaddingChar);
            return FALSE;
        }
    }
    *pOutputLength = static_cast<DWORD>(size - byPaddingChar);
    return TRUE;
}

std::optional<MqttSignature> CMqttCrypto::GenerateSignature(const std::optional<MqttShareKey>& key,
                                                            std::string_view src) const
{
    // There is no lower limit: an empty source passes this test.
    if (src.size() > kMaxSignedSize) {
        LogError("[%d]CMqttServerSession::GenerateSignature, Invalid dwSrcLen[%d]", m_iHandle,
                 static_cast<DWORD>(src.size()));
        return std::nullopt;
    }
    const SSLTransPtr crypto = NewCryptoSession();
    if (!crypto) {
        LogError("[%d]CMqttServerSession::GenerateSignature, Interim_CreateSSLTransEx Failed, error[%d]", m_iHandle,
                 CoreBase_GetLastError());
        return std::nullopt;
    }
    BYTE byDigest[kSha256Size];
    if (!crypto->SSLTrans_SHA256(BytesOf(src), src.size(), byDigest)) {
        LogError("[%d]CMqttServerSession::GenerateSignature, SSLSha256 Failed", m_iHandle);
        return std::nullopt;
    }
    MqttSignature signature;
    DWORD dwLength = 0;
    // The key is tested first, so key->data() is not reached without one. The HMAC covers the
    // 32-byte digest and not the source itself.
    if (!key || !crypto->SSLTrans_HMAC_SHA(kHmacSha256, key->data(), static_cast<int>(key->size()), byDigest,
                                           sizeof(byDigest), signature.data(), &dwLength)) {
        LogError("[%d]CMqttServerSession::GenerateSignature, SSLTrans_HMAC_SHA Failed", m_iHandle);
        return std::nullopt;
    }
    return signature;
}

BOOL CMqttCrypto::CheckSignature(const std::optional<MqttShareKey>& key, std::string_view src,
                                 std::string_view signature) const
{
    const auto dwSrcLen = static_cast<DWORD>(src.size());
    // A signature that cannot be computed, for want of a key or because src is too long, counts as
    // a failed check.
    const auto expected = GenerateSignature(key, src);
    if (!expected) {
        LogError("[%d]CMqttServerSession::CheckSignature, GenerateSignature Failed, dwSrcLen[%d]", m_iHandle, dwSrcLen);
        return FALSE;
    }
    if (!SameSignature(*expected, signature)) {
        LogError("[%d]CMqttServerSession::CheckSignature, Check Failed, dwSrcLen[%d]", m_iHandle, dwSrcLen);
        return FALSE;
    }
    return TRUE;
}

BOOL CMqttCrypto::DrawRandom(BYTE* pOut, size_t count) const
{
    const SSLTransPtr crypto = NewCryptoSession();
    if (!crypto || !crypto->SSLTrans_RAND_Bytes(pOut, static_cast<int>(count))) {
        LogError("[%d]CMqttServerSession::GenerateRandom, SSLTrans_RAND_Bytes Failed", m_iHandle);
        return FALSE;
    }
    return TRUE;
}

std::optional<BYTE> CMqttCrypto::GenerateRandom() const
{
    // A draw of 255 is thrown away and repeated, so the values 0 to 254 stay equally likely, which
    // a modulo would not give. The loop ends without a value only when a draw fails.
    for (BYTE byRandom = 0; DrawRandom(&byRandom, 1);) {
        if (byRandom <= kMaxRandom) {
            return byRandom;
        }
    }
    return std::nullopt;
}

std::optional<MqttKey> CMqttCrypto::GenerateSessionKey() const
{
    // Eight random bytes become the sixteen characters of the key.
    BYTE byRandom[kKeySize / 2];
    if (!DrawRandom(byRandom, sizeof(byRandom))) {
        return std::nullopt;
    }
    return HexKey(byRandom);
}

std::optional<MqttKey> CMqttCrypto::GenerateMasterKey(const std::optional<MqttShareKey>& key,
                                                      const MqttRandoms& randoms) const
{
    if (!key) {
        return std::nullopt;
    }
    // The source is 36 bytes, the 4 randoms followed by the 32-byte share key. The order is part
    // of the derivation: swapping the two would give a different key.
    BYTE bySource[sizeof(randoms) + sizeof(*key)];
    std::copy(key->begin(), key->end(), std::copy(randoms.begin(), randoms.end(), bySource));

    const SSLTransPtr crypto = NewCryptoSession();
    if (!crypto) {
        LogError("[%d]CMqttServerSession::GenerateMasterKey, Interim_CreateSSLTransEx Failed", m_iHandle);
        return std::nullopt;
    }
    BYTE byDigest[kSha384Size];
    if (!crypto->SSLTrans_SHA384(bySource, sizeof(bySource), byDigest)) {
        LogError("[%d]CMqttServerSession::GenerateMasterKey, SSLSha384 Failed", m_iHandle);
        return std::nullopt;
    }
    // HexKey takes only the first 8 of the 48 digest bytes.
    return HexKey(byDigest);
}

}  // namespace Ostrel
