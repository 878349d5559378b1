/*
 * Translates between secure-link messages and the structs that describe their heads, and keeps no
 * state between calls. The readers walk a message field by field through a CByteReader and check
 * the outcome once at the end, so a short message gives nullopt instead of a half-filled head. The
 * packers append the same fields in the same order through a CByteWriter. No magic is compared
 * while reading, so a caller that has to tell the two kinds apart uses HasSecureMagic first.
 */
#include "src/Base/Transmit/Secure/SecureWire.h"

#include <algorithm>

#include "src/Base/Utils/ByteReader.h"
#include "src/Base/Utils/ByteWriter.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

constexpr BYTE kHelloVersion = 1;

}  // namespace

bool HasSecureMagic(std::string_view datagram)
{
    return StartsWith(datagram, kSecureHelloMagic) || StartsWith(datagram, kSecureCommandMagic);
}

std::optional<SECURE_HELLO_HEAD> ReadSecureHelloHead(std::string_view message)
{
    CByteReader in(message);
    SECURE_HELLO_HEAD head{};
    in.Skip(kSecureHelloMagic.size());
    head.wHeadLen = in.U16BE();
    in.Skip(1);  // version
    head.byPackageType = in.U8();
    for (DWORD& dwFlag : head.dwSuiteFlags) {
        dwFlag = in.U32BE();
    }
    // By here 4 + 2 + 1 + 1 + 12 = 20 bytes are read. Skipping the other 16 makes a message
    // shorter than the 36-byte head fail in.Ok().
    in.Skip(kSecureHelloHeadSize - in.Position());
    return in.Ok() ? std::optional(head) : std::nullopt;
}

std::optional<SECURE_CMD_HEAD> ReadSecureCommandHead(std::string_view message)
{
    CByteReader in(message);
    SECURE_CMD_HEAD head{};
    in.Skip(kSecureCommandMagic.size());
    head.dwLength = in.U32BE();
    head.dwBodyLen = in.U32BE();
    head.byCmdHeadLen = in.U8();
    head.byVersion = in.U8();
    in.CopyTo(head.byFlags, sizeof(head.byFlags));
    head.dwSequence = in.U32BE();
    in.Skip(4);
    head.dwCommand = in.U32BE();
    head.dwHeadWord = in.U32BE();
    in.CopyTo(head.byTokenBlock.data(), head.byTokenBlock.size());
    in.Skip(4);
    return in.Ok() ? std::optional(head) : std::nullopt;
}

std::string PackSecureHelloReply(DWORD dwSuiteFlag, DWORD dwStatus, std::string_view publicKey)
{
    CByteWriter out;
    out.Bytes(kSecureHelloMagic).U16BE(kSecureHelloHeadSize).U8(kHelloVersion).U8(kSecureSuiteHello);
    // Devices send these big-endian and get them back little-endian.
    out.U32LE(dwSuiteFlag).U32LE(dwSuiteFlag).U32LE(dwSuiteFlag);
    // Status and zeros bring the head to 20 + 4 + 12 = 36 bytes, the length announced above.
    out.U32BE(dwStatus).Zeros(12);
    if (!publicKey.empty()) {
        // The length field has 16 bits, so a key must not exceed 65535 bytes.
        out.U16BE(static_cast<WORD>(publicKey.size())).Bytes(publicKey);
    }
    return out.Take();
}

std::string PackSecureCommand(const SECURE_CMD_HEAD& head, std::string_view body)
{
    CByteWriter out(kSecureCommandHeadSize + body.size());
    out.Bytes(kSecureCommandMagic).U32BE(head.dwLength).U32BE(head.dwBodyLen);
    out.U8(head.byCmdHeadLen).U8(head.byVersion).Bytes(head.byFlags, sizeof(head.byFlags));
    // Field order and gaps must mirror ReadSecureCommandHead. They add up to
    // kSecureCommandHeadSize, 52 bytes.
    out.U32BE(head.dwSequence).Zeros(4).U32BE(head.dwCommand).U32BE(head.dwHeadWord);
    out.Bytes(head.byTokenBlock.data(), head.byTokenBlock.size()).Zeros(4);
    return out.Bytes(body).Take();
}

SECURE_CMD_DESC DescribeSecureCommand(const SECURE_CMD_HEAD& head)
{
    SECURE_CMD_DESC desc{};
    // Fills all four chars and leaves no terminator, so szMagic is not a C string.
    kSecureCommandMagic.copy(desc.szMagic, sizeof(desc.szMagic));
    desc.dwCommand = head.dwCommand;
    desc.dwSequence = head.dwSequence;
    desc.dwHeadWord = head.dwHeadWord;
    desc.byFlag2 = head.byFlags[1];
    std::copy_n(head.byTokenBlock.begin(), kSecureTokenSize, desc.byDeviceToken);
    desc.byVersion = head.byVersion;
    return desc;
}

}  // namespace Ostrel
