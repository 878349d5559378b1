#pragma once

#include <cstddef>

#include "quarn/types.h"
#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"

// The records of the secure-link C interface. The protocol is described in docs/protocols/secure-link.md.
namespace Ostrel {

// Of listeners, and of the sessions of all listeners together.
constexpr int kSecureMaxHandles = 20480;

constexpr size_t kSecureTokenSize = 12;

// Any other value below 2 selects IPv4.
constexpr int kSecureAddressIPv6 = 1;

// The listener keeps these functions and calls none of them.
struct SECURE_CREATE_PARAM {
    void* (*fnAllocate)(DWORD dwSize);
    void (*fnFree)(void* pMemory);
    void (*fnLog)(DWORD dwLevel, const char* pFile, DWORD dwLine, const char* pFormat, ...);
    BYTE byRes[16];
};
static_assert(sizeof(SECURE_CREATE_PARAM) == 40);

// The value of dwKeepLink that restarts a peer's idle time.
constexpr DWORD kSecureKeepLink = 100;

struct SECURE_RECV_DATA {
    BYTE* pData;  // valid during the callback only
    DWORD dwDataLen;
    char szIP[128];
    WORD wPort;
    DWORD dwDestroy;                       // an answer: not 0 destroys the peer's session after the call
    BYTE byDeviceToken[kSecureTokenSize];  // zero for data that did not come in a command
    DWORD dwKeepLink;                      // an answer to a command: kSecureKeepLink or 0
    BYTE byRes[4];
};
static_assert(sizeof(SECURE_RECV_DATA) == 168);
static_assert(offsetof(SECURE_RECV_DATA, wPort) == 140);
static_assert(offsetof(SECURE_RECV_DATA, dwDestroy) == 144);
static_assert(offsetof(SECURE_RECV_DATA, dwKeepLink) == 160);

// The handle is the peer's session, or -1 for a datagram without a magic, whose answers are not read. Runs on two
// threads of the listener, but for one session at a time. It may send and set tokens. It must close neither the
// listener nor a peer, which would wait for the callback: dwDestroy is there for that.
using fnServRecvDataCB = void (*)(int iSecureSessionHandle, SECURE_RECV_DATA* pSecureData, void* pUserData);

struct SECURE_SEND_DATA {
    const KRUDP_SOCK_ADDR* pstSockAddr;  // not needed for a peer with a reliable session
    int iSessionID;                      // -1 sends a plain datagram
    DWORD nTimeOut;                      // of a plain send; a session waits up to 5000 ms
    DWORD dwCommand;
    DWORD dwSequence;
    DWORD dwHeadWord;
    BYTE byFlags[2];
    BYTE bNaked;  // neither head nor encryption
    const BYTE* pData;
    DWORD dwDataLen;
    BYTE byRes[4];
};
static_assert(sizeof(SECURE_SEND_DATA) == 48);
static_assert(offsetof(SECURE_SEND_DATA, bNaked) == 30);
static_assert(offsetof(SECURE_SEND_DATA, pData) == 32);

// The one command of Interim_SecureSetInfo: the 12 bytes that the peer's commands must carry.
constexpr DWORD SECURE_CMD_SETINFO_USE_TOKEN = 1;

enum : int {
    ENUM_SETINFO_SUCC = 0,
    ENUM_SETINFO_NULL_BUFFER = 1,
    ENUM_SETINFO_INVALID_LENGTH = 2,
    ENUM_SETINFO_INVALID_COMMAND = 3,
};

}  // namespace Ostrel
