#pragma once

#include "quarn/types.h"

// The records of the reliable-UDP C interface. Two protocols share them, and one handle table:
// docs/protocols/rudp-session.md and docs/protocols/rudp-link.md.
namespace Ostrel {

// Handles lie below this, so they fit the 16-bit ids of both protocols.
constexpr int kKRUDPMaxHandles = 20480;

// The largest datagram that is received, and the largest message that a session hands to a callback.
constexpr int kKRUDPMaxDatagram = 8192;

enum : int {
    ENUM_KRUDP_TYPE_SESSION = 0,  // "RUDP": endpoints and their sessions
    ENUM_KRUDP_TYPE_LINK = 1,     // father, child and client links
};

enum : int {
    ENUM_KRUDP_MODE_SERVER = 0,
    ENUM_KRUDP_MODE_CLIENT = 1,
};

// The create condition. Callers zero it.
struct KRUDP_LINK_NEW {
    int iAf;       // 2 IPv4, 23 IPv6
    int enumType;  // ENUM_KRUDP_TYPE_
    int enumMode;  // ENUM_KRUDP_MODE_
    BYTE byRes[256];
    DWORD bFatherLink;  // set by the C interface; 0 for the sessions and child links that a protocol makes itself
};
static_assert(sizeof(KRUDP_LINK_NEW) == 272);

struct KRUDP_SOCK_ADDR {
    char szIP[128];  // a ':' selects IPv6
    WORD wPort;      // host order
};
static_assert(sizeof(KRUDP_SOCK_ADDR) == 130);

enum : DWORD {
    ENUM_R_LINK_STATUS_NEW = 0,   // the first data of a peer, and every plain datagram
    ENUM_R_LINK_STATUS_DATA = 1,  // further data
    ENUM_R_LINK_STATUS_STOP = 2,  // the peer is gone; no data of that handle follows
};

enum : DWORD {
    ENUM_KRUDP_DATA_PLAIN = 0,     // a datagram that is no packet of the protocol
    ENUM_KRUDP_DATA_RELIABLE = 1,  // reliable data, or a link event
};

struct KRUDP_RECV_DATA {
    DWORD dwMsgType;     // ENUM_R_LINK_STATUS_
    DWORD enumDataType;  // ENUM_KRUDP_DATA_
    int iKRUDPHandle;    // the session or link; for a plain datagram -1 (endpoint) or 0 (father link)
    char szIP[128];      // the peer; empty in the STOP record of a session
    WORD wPort;
    BYTE* pData;  // valid during the callback only; NULL in the STOP record of a session
    DWORD dwDataLen;
    BYTE byRes[28];
};

// Runs on a thread of the endpoint or father link. It may send, and close sessions and children, but must not close
// the endpoint or father link itself. The result is not read.
using KRUDP_RECV_CB = int (*)(void* pUserData, KRUDP_RECV_DATA* pRecvData);

}  // namespace Ostrel
