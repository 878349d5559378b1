/*
 * Plays the client of a secure link: it builds hello, key exchange and command messages as bytes
 * and carries them over a RudpPeer, either as reliable data or as bare datagrams. Exchange asks
 * for the server's public key, sends the link key sealed under it and expects status 200. Pack
 * encrypts from the moment key is set. As the server's commands have the same layout, tests also
 * use Pack to state what they expect to read.
 */
#pragma once

#include <cstdint>
#include <string>

#include "tests/rudp/RudpPeer.h"
#include "tests/support/Environment.h"

namespace Testing {

// Signature is a plain function type that the caller spells out. Nothing checks it against the
// library, so a wrong one shows only when the function is called.
template <typename Signature>
Signature* LibCrypto(const char* name)
{
    return reinterpret_cast<Signature*>(LibraryFunction(CryptoLibrary(), name));
}

// AES-128-ECB of whole blocks.
inline std::string AesEncrypt(const std::string& key, std::string blocks)
{
    uint64_t schedule[64];
    LibCrypto<int(const void*, int, void*)>("AES_set_encrypt_key")(key.data(), 128, schedule);
    const auto encrypt = LibCrypto<void(const void*, void*, const void*)>("AES_encrypt");
    // Encrypts in place, 16 bytes at a time. The length has to be a multiple of 16, or the last
    // call would run past the end.
    for (size_t offset = 0; offset < blocks.size(); offset += 16) {
        encrypt(&blocks[offset], &blocks[offset], schedule);
    }
    return blocks;
}

// PKCS#1 v1.5 under a 1024-bit key; empty on failure.
inline std::string RsaEncrypt(const std::string& publicKey, const std::string& plain)
{
    // A pointer of its own, because d2i_RSAPublicKey moves it past what it has read.
    const char* der = publicKey.data();
    void* key = LibCrypto<void*(void*, const char**, long)>("d2i_RSAPublicKey")(nullptr, &der,
                                                                                static_cast<long>(publicKey.size()));
    std::string sealed(128, '\0');
    // A key that could not be parsed skips the call. Success returns the size of the modulus, 1024
    // / 8 = 128. The padding takes at least 11 bytes, so plain can have 117 at most.
    const bool done = key && LibCrypto<int(int, const void*, void*, void*, int)>("RSA_public_encrypt")(
                                 static_cast<int>(plain.size()), plain.data(), sealed.data(), key, 1) == 128;
    LibCrypto<void(void*)>("RSA_free")(key);
    return done ? sealed : "";
}

// The device's end of a secure link, played byte by byte.
class SecureDevice {
public:
    enum Carrier { kReliable, kDatagram };

    // The body comes first so that {"text"} is a whole command. headLength must be at least 48,
    // the bytes that Pack always writes; the default of 52 adds four zeros.
    struct Command {
        std::string body = {};
        uint32_t command = 0x20;
        uint32_t sequence = 1;
        uint32_t word = 0;
        uint8_t flag1 = 0;
        uint8_t flag2 = 0;
        size_t headLength = 52;
    };

    SecureDevice(Carrier carrier, uint16_t port, const std::string& host = kLoopback)
        : peer(port, host), m_carrier(carrier)
    {
        if (carrier == kReliable) {
            peer.Connect();
        }
    }

    static std::string Hello(int type = 0, uint32_t flag1 = 1, uint32_t flag2 = 1, uint32_t flag3 = 1,
                             size_t headLength = 36)
    {
        // The fields add up to 36 bytes. headLength changes only the number stated, not the bytes
        // sent.
        return "ZQNL" + BigEndian(headLength, 2) + BigEndian(1, 1) + BigEndian(type, 1) + BigEndian(flag1, 4) +
               BigEndian(flag2, 4) + BigEndian(flag3, 4) + std::string(16, '\0');
    }
    static std::string KeyExchange(const std::string& sealed)
    {
        return Hello(1) + BigEndian(sealed.size(), 2) + sealed;
    }

    // The head that the server answers with.
    static std::string Reply(uint32_t status, uint32_t flag = 1)
    {
        const std::string suite = LittleEndian(flag, 4);
        return "ZQNL" + FromHex("0024 01 00") + suite + suite + suite + BigEndian(status, 4) + std::string(12, '\0');
    }

    // Encrypted once there is a key. With no token the block is zero.
    std::string Pack(const Command& c) const
    {
        std::string body = c.body;
        // The 12 bytes of the token and 4 of the sequence number fill one cipher block.
        std::string block = token.empty() ? std::string(16, '\0') : token + BigEndian(c.sequence, 4);
        if (!key.empty()) {
            // Pads with zeros to the next multiple of 16, by a whole block if it already is one: 4
            // bytes become 16, 16 become 32, and an empty body stays empty. The message states the
            // unpadded length as well.
            body.resize(body.empty() ? 0 : (body.size() / 16 + 1) * 16);
            body = AesEncrypt(key, body);
            block = token.empty() ? block : AesEncrypt(key, block);
        }
        return "ZQVT" + BigEndian(c.headLength + body.size(), 4) + BigEndian(c.body.size(), 4) +
               BigEndian(c.headLength, 1) + BigEndian(4, 1) + BigEndian(c.flag1, 1) + BigEndian(c.flag2, 1) +
               BigEndian(c.sequence, 4) + BigEndian(0, 4) + BigEndian(c.command, 4) + BigEndian(c.word, 4) + block +
               std::string(c.headLength - 48, '\0') + body;
    }

    void Write(const std::string& message)
    {
        if (m_carrier == kReliable) {
            peer.Write(message);
        } else {
            peer.Send(message);
        }
    }
    std::string Read() { return m_carrier == kReliable ? peer.Read().value_or("") : peer.Receive(); }
    std::string Ask(const std::string& message)
    {
        Write(message);
        return Read();
    }

    // Says hello; empty when no key came.
    std::string PublicKey()
    {
        const std::string reply = Ask(Hello());
        // The key follows the 36-byte head and a 2-byte length.
        return reply.size() > 38 ? reply.substr(38) : "";
    }

    [[nodiscard]] bool Exchange(const std::string& linkKey = RandomBytes(16, 7))
    {
        // Set before the exchange is known to succeed, and it stays set after a failure. The
        // exchange is unaffected, since its messages do not go through Pack.
        key = linkKey;
        return Ask(KeyExchange(RsaEncrypt(PublicKey(), key))) == Reply(200);
    }

    RudpPeer peer;
    std::string key;
    std::string token = "twelve bytes";

private:
    const Carrier m_carrier;
};

}  // namespace Testing
