#pragma once

#include <cstddef>

#include "quarn/types.h"
#include "runtime/Socket.h"

// The records from which client links are made. Callers zero a record and set what they need. Time-outs are in
// milliseconds, and 0 asks for the default.
namespace Ostrel {

enum ENUM_LINK_TYPE : DWORD {
    ENUM_LINK_TCP = 0,
    ENUM_LINK_UDP = 1,
    ENUM_LINK_MCAST = 2,
    ENUM_LINK_SOCKS5 = 14,
    ENUM_LINK_SOCKS5_SERVER = 16,
    ENUM_LINK_SSL = 19,  // TLS over TCP
    ENUM_LINK_TLS = 20,  // despite its name, clear text
};

// Any other value connects as a client.
enum ENUM_SERVER_MODE : DWORD {
    ENUM_SERVER_NONE = 0,
    ENUM_SERVER_TCP = 1,        // adopt an accepted socket; a TLS link runs the server's handshake on it
    ENUM_SERVER_WITH_PEER = 2,  // adopt a socket whose peer the record names
};

enum ENUM_GET_LINK_PARAM : DWORD {
    // A DWORD. 1 when a TLS client was given "h2", or a TLS server chose a protocol of its own list.
    GET_LINK_PARAM_ALPN_SELECTED = 1,
    GET_LINK_PARAM_LOCAL_PORT = 0x10200,  // a WORD
};

// The link mode of server sessions: it puts bySyncSend and dwCloseAckWait into force.
constexpr BYTE LINK_MODE_SESSION = 2;

// The lists and file names are read only while the link is being created.
struct LINK_EXT_PARAM {
    BYTE byLinkMode;
    BYTE byShutDown;  // 1: shut both directions down before closing
    DWORD dwUserID;   // for log lines
    BYTE bySyncSend;  // 1: send on the caller's thread, within the time-out, even when bound to the asynchronous queue
    BYTE byVerifyMode;
    BYTE byCertificateFileType;  // 0 PEM, 1 ASN.1
    BYTE byPrivateKeyFileType;
    DWORD dwCloseAckWait;  // how long closing waits for the peer to send or close, unless SetLinkForceClose was called
    const BYTE* pAlpnProto;  // each name after its length byte
    DWORD dwAlpnProtoLen;
    const char* pUserCertificateFile;
    const char* pUserPrivateKeyFile;
    const char* pCACertificateFile;
    BYTE byMemoryBIO;  // 1: a TLS client switches to memory BIOs right after its handshake
    DWORD dwSSLVersion;
    BYTE byAsync;  // 1: the link connects, sends and receives through the asynchronous queue
    char szServerName[199];
};
static_assert(sizeof(LINK_EXT_PARAM) == 264);

struct LINK_CREATE_COND {
    const char* pServerIP;
    const char* pMcastIP;
    WORD wServerPort;
    WORD wMcastPort;
    DWORD enumLinkType;
    DWORD dwConnectTimeout;
    DWORD dwRecvTimeout;
    DWORD dwSendTimeout;
    DWORD dwCommand;  // for log lines
    BYTE byRes[3];
    BYTE byProxyID;
    DWORD dwServerMode;
    ZRT_SOCKET socket;  // the link owns it once creation has succeeded; after a failure it is still the caller's
    DWORD dwUserID;     // not read: the one in struExtParam counts
    LINK_EXT_PARAM struExtParam;
};

// What link creation hands to CLinkBase::Start.
struct LINK_CONNECT_COND {
    const char* pServerIP;
    WORD wServerPort;
    const char* pMcastIP;
    WORD wMcastPort;
    const char* pLocalIP;  // for log lines; links do not bind to it
    BYTE byRes;
    DWORD dwConnectTimeout;
    DWORD dwRecvTimeout;
    DWORD dwSendTimeout;
    DWORD dwCommand;
    DWORD dwServerMode;
    ZRT_SOCKET socket;
    LINK_EXT_PARAM struExtParam;
};

struct LINK_COND_HEAD {
    DWORD dwConnectTimeout;
    DWORD dwRecvTimeout;
    DWORD dwSendTimeout;
    WORD wServerPort;
    BYTE byProxyID;
    const char* pServerIP;
    DWORD enumLinkType;
    DWORD dwUserID;  // replaces the one in struExtParam
    BYTE byRes[16];
};
static_assert(sizeof(LINK_COND_HEAD) == 48);

struct LINK_COND : LINK_COND_HEAD {
    LINK_EXT_PARAM struExtParam;
};
static_assert(sizeof(LINK_COND) == 48 + 264);

struct LINK_SEND_BUF {
    const BYTE* pBuf;
    DWORD dwRes;
    int iLen;
};

struct LINK_RECV_PARAM {
    BOOL bReturnOnData;
    DWORD dwRes;
    DWORD dwTimeout;
    BYTE byRes[256];
};

struct LINK_IP_ADDR_INFO {
    BYTE byIPv6[16];
    BYTE byMacAddr[6];
    DWORD dwIPv4;  // host byte order
    BYTE byIsIPv6;
};

// Receives what a link delivers. dwStatus is 0 with data, which is valid during the call only. Otherwise:
//
//                         receive thread   asynchronous queue
//   silence               10               (nothing)
//   the peer closed       73               9, system error 0
//   the socket failed     9                73, and its system error (10054 after a reset)
//
// FALSE ends delivery, except after status 10. The queue also ends it after reporting a failure.
using LINK_RECV_CALLBACK = BOOL (*)(void* pUserData, BYTE* pBuf, DWORD dwLen, DWORD dwStatus);

}  // namespace Ostrel
