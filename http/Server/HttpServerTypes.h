#pragma once

#include <cstddef>

#include "http/HttpTypes.h"
#include "quarn/types.h"

namespace Pellam {

// The default body limit, and the highest that a listener may have.
constexpr DWORD kMaxBodyLen = 0x4000000;

}  // namespace Pellam

// NET_PELLAM_HTTP_SERVER_MSG::dwStatus.
enum ENUM_HTTP_SERVER_MSG_STATUS : DWORD {
    // These three come on the thread that receives for the connection.
    ENUM_HTTP_MSG_REQUEST = 0,       // a complete request; the body stays until the connection's next request
    ENUM_HTTP_MSG_BODY_PIECE = 1,    // bytes of a URL-filter stream, or a full buffer of a body above dwMaxBodyLen
    ENUM_HTTP_MSG_MIME_REQUEST = 2,  // a complete multipart/form-data request; the body goes when the callback returns

    // TLS could not be set up on an accepted socket. No connection came into being: neither use nor close the handle.
    ENUM_HTTP_MSG_SETUP_FAILED = 3,

    // From here on the connection has ended. One of these comes, once, on a timer thread at the listener's next tick,
    // and has to be answered with NET_HTTPSERVER_Close.
    ENUM_HTTP_MSG_FIRST_END = 0xFF00,
    ENUM_HTTP_MSG_RECV_TIMEOUT = 0xFF00,  // nothing usable was received for the tick limit
    ENUM_HTTP_MSG_TOO_LARGE = 0xFF01,     // the request was too large, or memory ran out
    ENUM_HTTP_MSG_PEER_CLOSED = 0xFF02,   // the peer left while a request was partly or wholly received
    ENUM_HTTP_MSG_ENDED = 0xFFFF,         // the connection ended before its first request or between two
};

struct NET_PELLAM_HTTP_SERVER_MSG {
    DWORD dwSize;
    DWORD dwStatus;
    DWORD dwDataLen;
    BYTE byRes1[4];
    BYTE* pData;       // followed by a NUL byte; NULL when there is no body
    DWORD dwStreamID;  // 0 on HTTP/1.1
    BYTE byRes2[4];
};
static_assert(sizeof(NET_PELLAM_HTTP_SERVER_MSG) == 32);
static_assert(offsetof(NET_PELLAM_HTTP_SERVER_MSG, pData) == 16);
static_assert(offsetof(NET_PELLAM_HTTP_SERVER_MSG, dwStreamID) == 24);

// iHandle names the connection. pMsg is valid during the call only, and the result is not used.
using HTTP_SERVER_DATA_CB = BOOL (*)(int iHandle, NET_PELLAM_HTTP_SERVER_MSG* pMsg, void* pUserData);

// A request without Content-Length that matches a filter makes its connection a stream: from then on every byte that
// arrives is handed over as ENUM_HTTP_MSG_BODY_PIECE.
struct NET_PELLAM_URL_FILTER {
    char szURL[1024];  // matched against the decoded target: '*' is any run of characters, '?' any one
    BYTE byMethod;
    BYTE byRes[63];
};
static_assert(sizeof(NET_PELLAM_URL_FILTER) == 1088);

struct NET_PELLAM_URL_FILTER_LIST {
    NET_PELLAM_URL_FILTER* pURLFilter;
    DWORD dwURLFilterListCount;  // 1..32
    BYTE byRes[124];
};
static_assert(sizeof(NET_PELLAM_URL_FILTER_LIST) == 136);

struct NET_PELLAM_HTTP_LISTEN_PARAM {
    DWORD dwProtocolMode;  // 0 or 1; connections speak HTTP/1.1 with either
    char szIP[128];        // a ':' selects IPv6
    WORD wPort;
    BYTE byRes1[10];
    DWORD dwMaxBodyLen;   // at most, and for 0, 64 MiB
    DWORD dwRecvTimeOut;  // ms; 0 is 5000
    DWORD dwSendTimeOut;  // ms; 0 is 5000
    BYTE byRes2[4];
    HTTP_SERVER_DATA_CB fnCB;
    void* pUserData;
};
static_assert(sizeof(NET_PELLAM_HTTP_LISTEN_PARAM) == 176);
static_assert(offsetof(NET_PELLAM_HTTP_LISTEN_PARAM, dwMaxBodyLen) == 144);
static_assert(offsetof(NET_PELLAM_HTTP_LISTEN_PARAM, fnCB) == 160);

// The listener copies whatever the pointers of this record point at.
struct NET_PELLAM_HTTP_LISTEN_PARAM_EX {
    NET_PELLAM_HTTP_LISTEN_PARAM struListen;
    BYTE byHttps;
    BYTE byVerifyMode;           // 1: client certificates are verified against the CA file
    BYTE byCertificateFileType;  // 0 PEM, 1 ASN.1
    BYTE byPrivateKeyFileType;
    BYTE byRes1[4];
    const BYTE* pAlpnProto;  // in wire form; taken when its length is 1..255
    DWORD dwAlpnProtoLen;
    BYTE byRes2[4];
    const char* pUserCertificateFile;  // the three names are shorter than 260 characters
    const char* pUserPrivateKeyFile;
    const char* pCACertificateFile;
    DWORD dwSSLVersion;     // 0..6
    DWORD dwTimerInterval;  // ms between two ticks; 0 is 5000
    const NET_PELLAM_URL_FILTER_LIST* pURLFilterList;
    BYTE byTimeOutLimitCnt;  // ticks without data until a time-out; 0 is dwRecvTimeOut / 5000, at least 1
    BYTE byRes3[55];
};
static_assert(sizeof(NET_PELLAM_HTTP_LISTEN_PARAM_EX) == 296);
static_assert(offsetof(NET_PELLAM_HTTP_LISTEN_PARAM_EX, pAlpnProto) == 184);
static_assert(offsetof(NET_PELLAM_HTTP_LISTEN_PARAM_EX, pUserCertificateFile) == 200);
static_assert(offsetof(NET_PELLAM_HTTP_LISTEN_PARAM_EX, pURLFilterList) == 232);
static_assert(offsetof(NET_PELLAM_HTTP_LISTEN_PARAM_EX, byTimeOutLimitCnt) == 240);

// The fields from szUserName on are those of a Digest Authorization header, and empty without one.
struct NET_PELLAM_HTTP_GENERAL_REQ {
    char szURL[MAX_UTILS_HTTP_URL];  // path and query, percent-decoded
    BYTE byMethod;
    BYTE byRes[3];
    char szUserName[481];
    char szRealm[32];
    char szNonce[192];
    char szUri[MAX_UTILS_HTTP_URL];
    char szCnonce[192];
    char szNc[12];
    char szQop[12];
    char szResponse[33];
};
static_assert(sizeof(NET_PELLAM_HTTP_GENERAL_REQ) == 5054);
static_assert(offsetof(NET_PELLAM_HTTP_GENERAL_REQ, szUserName) == 2052);
static_assert(offsetof(NET_PELLAM_HTTP_GENERAL_REQ, szResponse) == 5021);

struct NET_PELLAM_HTTP_GENERAL_REQ_V2 {
    char szURL[MAX_UTILS_HTTP_URL];
    BYTE byMethod;
    BYTE byRes1[3];
    char szUserName[481];
    char szRealm[32];
    char szNonce[192];
    char szUri[MAX_UTILS_HTTP_URL];
    char szCnonce[192];
    char szNc[12];
    char szQop[12];
    char szResponse[65];
    char szAlgorithm[32];
    BYTE byRes2[126];
};
static_assert(sizeof(NET_PELLAM_HTTP_GENERAL_REQ_V2) == 5244);
static_assert(offsetof(NET_PELLAM_HTTP_GENERAL_REQ_V2, szResponse) == 5021);
static_assert(offsetof(NET_PELLAM_HTTP_GENERAL_REQ_V2, szAlgorithm) == 5086);

// What NET_HTTPSERVER_GetParamV2 reads, and what lpValue has to be.
enum ENUM_HTTP_SERVER_REQUEST_TYPE : DWORD {
    ENUM_HTTP_SERVER_GENERAL_REQ = 0,              // NET_PELLAM_HTTP_GENERAL_REQ, or its V2 form at exactly that size
    ENUM_HTTP_SERVER_MIME_COUNT = 1,               // DWORD
    ENUM_HTTP_SERVER_MIME_CONTENT = 2,             // NET_PELLAM_MIME_INFO[]; entries past the last part stay untouched
    ENUM_HTTP_SERVER_PEER_ADDR = 3,                // text, at least 48 bytes
    ENUM_HTTP_SERVER_MIME_CONTENT_EX = 4,          // NET_PELLAM_MIME_INFO_EX[]
    ENUM_HTTP_SERVER_MIME_CONTENT_COMPATIBLE = 5,  // as MIME_CONTENT, but a CR LF before a boundary is part data
    ENUM_HTTP_SERVER_LOCAL_ADDR = 6,               // text, at least 48 bytes
    ENUM_HTTP_SERVER_ANY_REQ = 255,                // the value of header lpName; error 17 absent, 43 too long
};

// What NET_HTTPSERVER_SetParamV2 sets. A text ends at its length or at a NUL, whichever comes first.
enum ENUM_HTTP_SERVER_REPLY_TYPE : DWORD {
    ENUM_HTTP_SERVER_PROTOCOL = 0,            // DWORD; only the connection's own is accepted: 0 HTTP/1.1, 1 HTTP/2
    ENUM_HTTP_SERVER_STATUS = 1,              // DWORD; 200 unless set
    ENUM_HTTP_SERVER_DISPOSITION = 2,         // "Content-Disposition: <lpName>; filename=<lpValue>"
    ENUM_HTTP_SERVER_BOUNDARY = 3,            // starts a multipart/mixed stream: later replies are bare bodies
    ENUM_HTTP_SERVER_CONTENT = 4,             // the body (copied) and its Content-Length; nothing removes both
    ENUM_HTTP_SERVER_SENDTIMEOUT = 5,         // DWORD, ms
    ENUM_HTTP_SERVER_NOT_NEED_HEAD = 6,       // from now on replies are bare bodies, and silence is no time-out
    ENUM_HTTP_SERVER_CONTENTWITHOUTHEAD = 7,  // the body (copied) without a Content-Length
    ENUM_HTTP_SERVER_ANY_REPLY = 255,         // adds or replaces header lpName; a NULL lpValue removes it
    ENUM_HTTP_SERVER_CONTENT_HANDOVER = 256,  // as 4, but the CoreBase_NewArray bytes become the library's on success
};
