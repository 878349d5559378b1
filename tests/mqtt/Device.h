#pragma once

#include <optional>
#include <string>
#include <utility>

#include "ssl/SSLTransInterface.h"
#include "tests/support/Bytes.h"
#include "tests/support/Socket.h"

// The device's side of the protocol, written without the server's code. It takes only AES and the digests from the
// crypto layer, so the core has to be running.
namespace Testing {

inline const std::string kShareKey = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
inline const std::string kSessionKey = "0123456789ABCDEF";
inline const std::string kZeros(16, '\0');
inline const std::string kPreamble = "pre";
inline const std::string kConnAck = FromHex("20 02 00 00");
inline const std::string kPingReq = FromHex("c0 00");
inline const std::string kPingRsp = FromHex("d0 00");

inline BYTE* Raw(std::string& bytes)
{
    return reinterpret_cast<BYTE*>(bytes.data());
}

inline std::string Byte(size_t value)
{
    return BigEndian(value, 1);
}

// Whole blocks, without padding.
inline std::string Cbc(bool encrypt, std::string key, std::string input, std::string iv)
{
    std::string output(input.size(), '\0');
    const int size = static_cast<int>(input.size());
    Ostrel::CSSLTransInterface& crypto = *Ostrel::Interim_GetCryptionIns();
    if (encrypt) {
        crypto.SSLTrans_AesCbcEncrypt(Raw(key), Raw(input), Raw(output), size, 16, Raw(iv));
    } else {
        crypto.SSLTrans_AesCbcDecrypt(Raw(key), Raw(input), Raw(output), size, 16, Raw(iv));
    }
    return output;
}

inline std::string Encrypt(const std::string& key, const std::string& plain, const std::string& iv = kZeros)
{
    const size_t padding = 16 - plain.size() % 16;
    return Cbc(true, key, plain + std::string(padding, static_cast<char>(padding)), iv);
}

inline std::string Decrypt(const std::string& key, const std::string& cipher, const std::string& iv = kZeros)
{
    const std::string padded = Cbc(false, key, cipher, iv);
    return padded.empty() ? padded : padded.substr(0, padded.size() - padded.back());
}

inline std::string Sign(const std::string& key, std::string message)
{
    std::string digest(32, '\0');
    std::string signature(32, '\0');
    DWORD length = 0;
    Ostrel::CSSLTransInterface& crypto = *Ostrel::Interim_GetCryptionIns();
    crypto.SSLTrans_SHA256(Raw(message), message.size(), Raw(digest));
    crypto.SSLTrans_HMAC_SHA(Ostrel::kHmacSha256, key.data(), 32, Raw(digest), 32, Raw(signature), &length);
    return signature;
}

inline std::string MasterKey(const std::string& shareKey, const std::string& randoms)
{
    std::string source = randoms + shareKey;
    std::string digest(48, '\0');
    Ostrel::Interim_GetCryptionIns()->SSLTrans_SHA384(Raw(source), source.size(), Raw(digest));
    std::string key = ToHex(digest.substr(0, 8));
    for (char& c : key) {
        c = c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return key;
}

struct Packet {
    size_t header;
    std::string body;

    operator std::string() const
    {
        std::string length;
        size_t left = body.size();
        do {
            length += Byte(left % 128 + (left >= 128 ? 128 : 0));
            left /= 128;
        } while (left > 0);
        return Byte(header) + length + body;
    }
};

// A text behind its length, in one byte or in two.
inline std::string Short(const std::string& text)
{
    return Byte(text.size()) + text;
}

inline std::string Field(const std::string& text)
{
    return BigEndian(text.size(), 2) + text;
}

inline Packet Connect(const std::string& payload = Field("dev1") + Field("user"), size_t flags = 0x82,
                      size_t keepAlive = 60, size_t level = 4)
{
    return {0x10, Field("MQTT") + Byte(level) + Byte(flags) + BigEndian(keepAlive, 2) + payload};
}

inline Packet Publish(const std::string& topic, size_t id, const std::string& cipher, size_t qos = 1)
{
    return {0x30 | qos << 1, Field(topic) + BigEndian(id, 2) + cipher};
}

inline std::string PubAck(size_t id)
{
    return Packet{0x40, BigEndian(id, 2)};
}

inline Packet Subscribe(const std::string& filter = "/cmd", size_t qos = 1)
{
    return {0x82, FromHex("1234") + Field(filter) + Byte(qos)};
}

inline Packet Auth1(const std::string& id = "dev1", const std::string& serial = "SERIAL",
                    const std::string& key = kShareKey, const std::string& tail = "")
{
    return {0x10, kPreamble + Short(serial) + Short("name") + "xy" + Short(id) + "\1" + Sign(key, id + "\1") + tail};
}

inline Packet Auth3(const std::string& r2, const std::string& id = "dev1", const std::string& key = kShareKey)
{
    return {0x30, kPreamble + "\3" + Short(id) + Sign(key, id + r2 + "\3")};
}

inline Packet Refresh1(const std::string& cipher, const std::string& id = "dev1")
{
    return {0x70, kPreamble + Short("unread") + Short(id) + cipher};
}

inline Packet Refresh3(const std::string& cipher)
{
    return {0x90, kPreamble + cipher};
}

inline Packet CryptoDataReq(const std::string& cipher)
{
    return {0xA0, kPreamble + cipher};
}

inline std::string Answer(size_t header, size_t status, const std::string& rest = "")
{
    return Packet{header, FromHex("01 00 00") + Byte(status) + rest};
}

class Device {
public:
    explicit Device(uint16_t port, const std::string& address = kLoopback) : socket(Socket::Connect(port, address)) {}

    bool Send(const std::string& bytes) const { return socket.Send(bytes); }

    // The next frame, or as much of it as comes.
    std::string Read() const
    {
        std::string frame = socket.Receive(2);
        size_t length = 0;
        for (size_t i = 1; frame.size() > i; ++i) {
            length |= static_cast<size_t>(frame[i] & 127) << 7 * (i - 1);
            if (!(frame[i] & 128)) {
                return frame + socket.Receive(length);
            }
            frame += socket.Receive(1);
        }
        return frame;
    }

    std::string Ask(const std::string& bytes) const { return Send(bytes) ? Read() : ""; }

    // Gives the server's random byte, or nothing when its answer is not right.
    std::string BeginAuthentication(const Packet& auth1 = Auth1(), const std::string& id = "dev1") const
    {
        const std::string answer = Ask(auth1);
        const std::string r2 = answer.size() > 6 ? answer.substr(6, 1) : "";
        return answer == Answer(0x20, 0, r2 + Sign(kShareKey, id + "\1" + r2)) ? r2 : "";
    }

    // Returns whether the server proved itself and handed the keys out.
    bool Authenticate(const Packet& auth1 = Auth1(), const std::string& id = "dev1")
    {
        const std::string r2 = BeginAuthentication(auth1, id);
        const std::string answer = r2.empty() ? "" : Ask(Auth3(r2, id));
        if (answer.size() != 72) {
            return false;
        }
        const std::string r4 = answer.substr(6, 1);
        const std::string wrapped = answer.substr(8, 32);
        masterKey = MasterKey(kShareKey, "\1" + r2 + "\3" + r4);
        sessionKey = Decrypt(masterKey, wrapped);
        return answer == Answer(0x50, 0, r4 + Short(wrapped) + Sign(kShareKey, id + "\3" + r4));
    }

    // Takes a new session key. Gives the server's random byte, or nothing when its answer is not right.
    std::string BeginRefresh()
    {
        const std::string answer = Ask(Refresh1(Encrypt(masterKey, "\x7F")));
        const std::string plain = answer.size() == 38 ? Decrypt(masterKey, answer.substr(6)) : "";
        if (plain.size() != 18 || plain[0] != '\x7F' || answer != Answer(0x80, 0, answer.substr(6))) {
            return "";
        }
        sessionKey = plain.substr(2);
        return plain.substr(1, 1);
    }

    Socket socket;
    std::string masterKey;
    std::string sessionKey;
};

}  // namespace Testing
