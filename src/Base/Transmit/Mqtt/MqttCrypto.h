#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "quarn/types.h"
#include "src/Base/Transmit/Mqtt/MqttTypes.h"

namespace Ostrel {

using MqttKey = std::array<BYTE, 16>;  // characters, which serve as an AES key as they stand
using MqttShareKey = std::array<BYTE, 32>;
using MqttSignature = std::array<BYTE, 32>;
using MqttRandoms = std::array<BYTE, 4>;

// The cryptography of one device session, under whose name it logs. It holds no key, and any thread may use it. An
// operation whose key is missing fails like any other.
class CMqttCrypto {
public:
    CMqttCrypto() = default;
    CMqttCrypto(int iMQTTHandle, const BYTE* pIV);

    // The size of a ciphertext. A whole number of blocks grows by one.
    static constexpr size_t GetPaddingLength(size_t length) { return length + kBlockSize - length % kBlockSize; }

    // The output needs GetPaddingLength bytes. An empty input is refused.
    BOOL AesCbc128EncPadding(const std::optional<MqttKey>& key, std::string_view input, BYTE* pOutputBuf,
                             DWORD* pOutputLength) const;

    // The output needs as many bytes as the input has.
    BOOL AesCbc128DecPadding(const std::optional<MqttKey>& key, std::string_view input, BYTE* pOutputBuf,
                             DWORD* pOutputLength) const;

    // HMAC-SHA256 over the SHA-256 of at most 128 bytes.
    std::optional<MqttSignature> GenerateSignature(const std::optional<MqttShareKey>& key, std::string_view src) const;
    BOOL CheckSignature(const std::optional<MqttShareKey>& key, std::string_view src, std::string_view signature) const;

    // 0 to 254.
    std::optional<BYTE> GenerateRandom() const;
    std::optional<MqttKey> GenerateSessionKey() const;
    std::optional<MqttKey> GenerateMasterKey(const std::optional<MqttShareKey>& key, const MqttRandoms& randoms) const;

private:
    static constexpr size_t kBlockSize = 16;

    BOOL Decrypt(const std::optional<MqttKey>& key, std::string_view input, BYTE* pOutputBuf) const;
    BOOL RemovePadding(const BYTE* pPadded, size_t size, DWORD* pOutputLength) const;
    BOOL DrawRandom(BYTE* pOut, size_t count) const;

    int m_iHandle = SDK_INVALID_ID;
    std::array<BYTE, kMqttIVSize> m_iv = {};
};

}  // namespace Ostrel
