/*
 * Makes and checks cookies without storing any: VerifyCookie computes the cookie afresh from the
 * sender's port and address and compares. Both callbacks share ComputeCookie and one secret, which
 * only GenerateCookie draws, so verification fails until a cookie has been asked for.
 */
#include "src/Base/Transmit/DtlsCookie.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "runtime/Address.h"
#include "src/Base/Utils/CoreArray.h"
#include "src/Base/Utils/Logging.h"
#include "ssl/OpenSSLAPI.h"
#include "ssl/SSLTransTypes.h"

namespace Ostrel {

namespace {

constexpr int kBioCtrlGetPeer = 46;

std::mutex s_secretMutex;  // held while the secret is drawn
std::atomic<bool> s_bHasSecret{false};
BYTE s_secret[16];

bool DrawSecretOnce()
{
    const std::lock_guard lock(s_secretMutex);
    if (!s_bHasSecret) {
        // The flag is set after the bytes are in place, since VerifyCookie reads it without the
        // mutex. A failed draw leaves it false, and the next call tries again.
        s_bHasSecret = OpenSSL().SSLTrans_RAND_Bytes(s_secret, static_cast<int>(sizeof(s_secret))) == 1;
    }
    return s_bHasSecret;
}

// Writes kSha1Size bytes. fnNoMemory is told the size that could not be had.
bool ComputeCookie(SSL* pSSL, BYTE* pCookie, void (*fnNoMemory)(DWORD dwLength))
{
    const COpenSSLAPI& api = OpenSSL();
    ZRT_NATIVE_ADDR_T native = {};
    api.SSLTrans_bio_ctrl(api.SSLTrans_get_rbio(pSSL), kBioCtrlGetPeer, 0, &native, 0);
    ZRT_ADDR_T peer = {};
    if (ZRT_AddrFromNative(&native, &peer) != 0) {
        return false;
    }
    const bool bIPv6 = peer.wFamily == ZRT_AF_INET6;
    // Only the address of the family in use is hashed, after the port: an IPv4 peer gives 2 + 4 =
    // 6 bytes.
    const DWORD dwAddressLen = bIPv6 ? sizeof(peer.byIPv6) : sizeof(peer.dwIPv4);
    const DWORD dwLength = sizeof(peer.wPort) + dwAddressLen;
    const CoreArrayPtr pBuffer = NewCoreArray(dwLength);
    if (!pBuffer) {
        fnNoMemory(dwLength);
        return false;
    }
    std::memcpy(pBuffer.get(), &peer.wPort, sizeof(peer.wPort));
    std::memcpy(pBuffer.get() + sizeof(peer.wPort), bIPv6 ? static_cast<const void*>(peer.byIPv6) : &peer.dwIPv4,
                dwAddressLen);

    const EVP_MD* pSha1 = api.SSLTrans_EVP_sha1(nullptr);
    unsigned len = 0;
    return pSha1 && api.SSLTrans_HMAC(pSha1, s_secret, static_cast<int>(sizeof(s_secret)), pBuffer.get(), dwLength,
                                      pCookie, &len, nullptr);
}

}  // namespace

int GenerateCookie(SSL* pSSL, BYTE* pCookie, unsigned* pLen)
{
    if (!DrawSecretOnce()) {
        LogError("CServerLinkDQXDTLS::GenerateCookie, SSLTrans_RAND_Bytes Failed");
        return 0;
    }
    *pLen = kSha1Size;
    return ComputeCookie(pSSL, pCookie, [](DWORD dwLength) {
        LogError("CServerLinkDQXDTLS::GenerateCookie, new pBuffer Failed, dwLength[%d]", dwLength);
    });
}

int VerifyCookie(SSL* pSSL, const BYTE* pCookie, unsigned len)
{
    const auto noMemory = [](DWORD dwLength) {
        LogError("CServerLinkDQXDTLS::VerifyCookie, New buffer Failed, dwLength[%d]", dwLength);
    };
    BYTE expected[kSha1Size];
    // The length is tested before memcmp, which reads kSha1Size bytes of pCookie whatever len
    // says. Without a secret, this process cannot have issued the cookie.
    return s_bHasSecret && len == kSha1Size && ComputeCookie(pSSL, expected, noMemory) &&
           std::memcmp(expected, pCookie, kSha1Size) == 0;
}

}  // namespace Ostrel
