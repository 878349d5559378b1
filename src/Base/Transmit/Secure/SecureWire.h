#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "src/Base/Transmit/Secure/SecureTypes.h"

// The messages of a secure link, without their cryptography: docs/protocols/secure-link.md.
namespace Ostrel {

constexpr std::string_view kSecureHelloMagic = "ZQNL";
constexpr std::string_view kSecureCommandMagic = "ZQVT";
constexpr DWORD kSecureHelloHeadSize = 36;
constexpr DWORD kSecureCommandHeadSize = 52;
constexpr DWORD kSecureBlockSize = 16;  // of the cipher, the link key and the token block

constexpr BYTE kSecureSuiteHello = 0;
constexpr BYTE kSecureKeyExchange = 1;

constexpr DWORD kSecureStatusContinue = 100;  // also every refusal
constexpr DWORD kSecureStatusReady = 200;

constexpr DWORD kSecureHeartBeat = 0x1001;

using SecureToken = std::array<BYTE, kSecureTokenSize>;
using SecureBlock = std::array<BYTE, kSecureBlockSize>;

// What the server reads of a device's hello head.
struct SECURE_HELLO_HEAD {
    WORD wHeadLen;
    BYTE byPackageType;
    DWORD dwSuiteFlags[3];
};

struct SECURE_CMD_HEAD {
    DWORD dwLength;   // of the whole message
    DWORD dwBodyLen;  // of the body before it was padded
    BYTE byCmdHeadLen = kSecureCommandHeadSize;
    BYTE byVersion = 4;
    BYTE byFlags[2];
    DWORD dwSequence;
    DWORD dwCommand;
    DWORD dwHeadWord;
    SecureBlock byTokenBlock;

    bool WantsDescriptor() const { return byFlags[0] == 1 && dwCommand != 0; }
};

// What the host finds, unaligned and in its own byte order, before the body of a command that asks for it.
struct SECURE_CMD_DESC {
    char szMagic[4];
    DWORD dwCommand;
    DWORD dwSequence;
    DWORD dwHeadWord;
    BYTE byRes1[4];
    BYTE byFlag2;
    BYTE byDeviceToken[kSecureTokenSize];
    BYTE byVersion;
    BYTE byRes2[2];
};
static_assert(sizeof(SECURE_CMD_DESC) == 36);
static_assert(offsetof(SECURE_CMD_DESC, byDeviceToken) == 21);

bool HasSecureMagic(std::string_view datagram);

// Nothing when the message is shorter than the head. The magic is not looked at.
std::optional<SECURE_HELLO_HEAD> ReadSecureHelloHead(std::string_view message);
std::optional<SECURE_CMD_HEAD> ReadSecureCommandHead(std::string_view message);

// Without a public key the reply is the head alone.
std::string PackSecureHelloReply(DWORD dwSuiteFlag, DWORD dwStatus, std::string_view publicKey);
std::string PackSecureCommand(const SECURE_CMD_HEAD& head, std::string_view body);

// For a head whose token block has been decrypted.
SECURE_CMD_DESC DescribeSecureCommand(const SECURE_CMD_HEAD& head);

}  // namespace Ostrel
