#pragma once

#include <cstddef>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/LinkTypes.h"

// The records that cross between server links and their users.
namespace Ostrel {

enum ENUM_SERVER_LINK_TRANSPORT : BYTE {
    ENUM_TRANSPORT_TCP = 0,
    ENUM_TRANSPORT_UDP = 1,
    ENUM_TRANSPORT_KRUDP = 9,
    ENUM_TRANSPORT_KRUDP_STREAM = 10,
    ENUM_TRANSPORT_DQX = 22,
    ENUM_TRANSPORT_MQTT = 24,
    ENUM_TRANSPORT_DQX_DTLS = 25,
};

enum ENUM_SERVER_LINK_MSG_TYPE : DWORD {
    ENUM_LINK_MSG_NEW = 0,  // also every message of the transports that have no connections
    ENUM_LINK_MSG_DATA = 1,
    ENUM_LINK_MSG_CLOSED = 2,
};

enum ENUM_SERVER_LINK_DATA_KIND : DWORD {
    ENUM_DATA_KIND_TCP = 0,
    ENUM_DATA_KIND_DATAGRAM = 1,
    ENUM_DATA_KIND_RELIABLE = 2,
    ENUM_DATA_KIND_MQTT = 5,
    ENUM_DATA_KIND_DQX = 8,
};

// Interim_SetInfo on a TCP server link: an int, the milliseconds by which accepting pauses once.
constexpr DWORD SERVER_LINK_SET_ACCEPT_WAIT = 9;

struct SERVER_LINK_REPLY {
    BYTE byReplyCmd;
    BYTE byReplyBuf[1024];
    DWORD dwReplyLen;
    BOOL bSpecialKey;
};
static_assert(sizeof(SERVER_LINK_REPLY) == 1036);

// Fields that a transport does not use are zero. TCP messages carry no peer address.
struct SERVER_LINK_MSG {
    DWORD dwMsgType;
    DWORD dwDataKind;
    int iLinkHandle;
    int iStreamHandle;  // -1 in a new-link message; later messages repeat what the callback writes here
    int iAcceptHandle;  // the transport's own number for the connection
    char szPeerIP[128];
    WORD wPeerPort;
    BYTE byMqttMsgType;
    BYTE* pData;  // valid during the callback
    DWORD dwDataLen;
    DWORD dwStatus;  // TCP: 0, 10 after silence, 73 when the peer closed, 9 when the socket failed
    ZRT_SOCKET socket;
    DWORD dwRes;
    BYTE byHead[12];  // TCP: bytes 32 to 43 of the command head; secure links: the token; MQTT: the device's serial
    BOOL bDestroy;    // an answer to a secure link
    DWORD dwMessageID;
    char szDeviceID[256];
    DWORD dwSubscribed;
    char szFullSerial[64];
    SERVER_LINK_REPLY struReply;  // an answer to an MQTT session
    BOOL bKeep;                   // an answer to a secure link
    char szLocalIP[128];
    WORD wLocalPort;
};
static_assert(sizeof(SERVER_LINK_MSG) == 1696);
static_assert(offsetof(SERVER_LINK_MSG, iStreamHandle) == 12);
static_assert(offsetof(SERVER_LINK_MSG, dwStatus) == 164);

// Runs on the server link's threads, for several connections at once. FALSE refuses a new TCP connection, and the
// server link then closes its socket. In accept-only mode TRUE takes the socket over.
using SERVER_LINK_CALLBACK = BOOL (*)(void* pUserData, SERVER_LINK_MSG* pMsg);

struct SERVER_LINK_COND {
    const char* szIP;  // null or empty for every IPv4 address; a ':' selects IPv6
    WORD wPort;
    BYTE byProType;
    BYTE byManagerMode;   // TCP: 1 hands each accepted socket to the callback and reads nothing
    DWORD dwRecvTimeOut;  // 0 for the core's default, which TCP connections use in any case
    DWORD dwSendTimeOut;  // MQTT only
    DWORD dwSendMult;     // socket buffers: 0 keeps the size, up to 1023 multiplies it, more is a size in bytes
    DWORD dwRecvMult;
    SERVER_LINK_CALLBACK fnCB;
    BOOL bCheckHead;  // TCP: strip the command head with which a connection may begin
    void* pUserData;
    LINK_EXT_PARAM struExtParam;
};

// TCP reads the data, its length and the socket.
struct SERVER_LINK_SEND {
    const char* pPeerIP;
    WORD wPeerPort;
    int iSessionHandle;
    DWORD dwTimeOut;
    DWORD dwCommand;
    DWORD dwSequence;
    DWORD dwHeadWord;
    BYTE byFlags[2];
    BYTE byNaked;
    BYTE byMqttMsgType;
    const BYTE* pData;
    DWORD dwDataLen;
    ZRT_SOCKET socket;
};

}  // namespace Ostrel
