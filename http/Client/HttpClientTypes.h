#pragma once

#include <cstddef>

#include "http/HttpTypes.h"
#include "quarn/types.h"

// What NET_HTTPCLIENT_SetParam sets and NET_HTTPCLIENT_GetParam reads. A setting lasts until it is changed, and a
// refused one has error 17 unless said otherwise. Time-outs are DWORDs in milliseconds, 5000 at first.
enum ENUM_HTTP_CLIENT_PARAM_TYPE : DWORD {
    ENUM_HTTP_VER = 0,   // an ENUM_HTTP_CLIENT_VERSION
    ENUM_HTTP_USER = 1,  // the user name in lpName and the password in lpValue, at most 480 bytes each

    // Copies the body and sets Content-Length. While there is no Content-Type, JSON and XML get one. NULL or length 0
    // empties the body and removes Content-Length alone.
    ENUM_HTTP_BODY = 2,

    // Adds or replaces the request header lpName; a NULL value removes it. Both end at their length or at a NUL.
    // Errors: 17 control bytes or a bad name; 43 a sixteenth header, or more than 4090 characters in all.
    ENUM_HTTP_PARAM = 3,

    ENUM_HTTP_AUTHEN = 6,                  // 4 bytes, the first an ENUM_HTTP_CLIENT_AUTHEN
    ENUM_HTTP_DIGEST_EFFIC_FIRST_OFF = 7,  // Digest waits for a challenge in every exchange
    ENUM_HTTP_DIGEST_EFFIC_FIRST_ON = 8,   // Digest answers the last challenge at once, as it does at first
    ENUM_HTTP_CONNECT_TIMEOUT = 9,
    ENUM_HTTP_SEND_TIMEOUT = 10,
    ENUM_HTTP_RECV_TIMEOUT = 11,  // for the whole reply, and for one read on the link
    ENUM_HTTP_ALPN_PROTO = 12,    // 1 to 255 bytes: each name after its length byte
    ENUM_HTTP_CERTIFICATE = 13,   // NET_PELLAM_HTTP_CERTIFICATE

    // 1 to 255 NET_PELLAM_MIME_UNIT, sent in place of the body by every exchange until they are cleared. Sets
    // Content-Type and Content-Length; NULL or length 0 clears the parts, the body and both headers. Error 35: a file
    // cannot be read, or the whole would pass 2 GiB.
    ENUM_HTTP_MIME_BODY = 14,

    ENUM_HTTP_RECV_BODY_SIZE = 15,  // DWORD: raises the largest reply body from 64 MiB, to 512 MiB at most
    ENUM_HTTP_LOCAL_IP = 16,        // address text, handed to the link
    ENUM_HTTP_RECV_TIMEOUT_WITHOUT_COREBASE = 19,  // for the whole reply only
    ENUM_HTTP_MIME_WITHOUT_CONTENT_LENGTH = 20,    // parts no longer carry a Content-Length; there is no way back

    // Queries; each gives a terminated text, and every type that is not one of the first two reads a reply header.
    ENUM_HTTP_REQ_PARAM = 17,      // the request header lpName; 17 absent, 43 no room for it and two bytes more
    ENUM_HTTP_AUTHORIZATION = 18,  // the last Digest answer; 17 no room
    ENUM_HTTP_REPLY_PARAM = 3,     // the reply header lpName, in any case; 12 no reply, 17 absent, 43 no room
};

enum ENUM_HTTP_CLIENT_VERSION : DWORD {
    ENUM_HTTP_VERSION_1_1 = 0,
    ENUM_HTTP_VERSION_2 = 1,  // where the server has it, and the exchange has neither parts nor a callback
};

// With a user name and a password, a 401 is answered once in every mode.
enum ENUM_HTTP_CLIENT_AUTHEN : BYTE {
    ENUM_HTTP_AUTHEN_NONE = 0,
    ENUM_HTTP_AUTHEN_BASIC = 1,
    ENUM_HTTP_AUTHEN_DIGEST = 2,           // MD5 or SHA-256
    ENUM_HTTP_AUTHEN_DIGEST_WITH_SM3 = 3,  // those or SM3
    ENUM_HTTP_AUTHEN_DIGEST_SM3_ONLY = 4,  // never falls back to Basic
};

// With dwStatus 0, pData holds body bytes, or one NET_PELLAM_MIME_INFO for each part of a multipart reply on the
// receive thread; either is valid during the call only. Otherwise it is NULL: 10 is one receive time-out without data,
// and any other status is the error that ends the stream. The callback must not call the client's own handle.
using HTTP_CLIENT_DATA_CB = void (*)(void* pData, DWORD dwLen, DWORD dwStatus, void* pUserData);

// Zero it before filling it in.
struct NET_PELLAM_HTTP_EXCHANGE {
    const char* lpReqUrl;  // terminated; "http://" or "https://", the host, and at least "/"
    DWORD dwReqUrlLen;     // only has to be 1 to 2048
    BYTE byRes1[4];

    // Both are left alone when there is no body. It belongs to the client and lasts until its next exchange or its end.
    BYTE* pReplyBody;
    DWORD dwReplyBodyLen;

    DWORD dwHttpStatus;
    BYTE byMethod;         // ENUM_HTTP_METHOD
    BYTE byNeedUrlEncode;  // despite its name, 0 has the target percent-encoded and 1 sends it as it is

    // With fnDataCB: 0 streams the body on a thread after the exchange has returned; 1 also shows the callback a body
    // that has a Content-Length while the exchange reads it.
    BYTE byNoRecvThread;

    BYTE byReadLock;  // 1: the handle is only read-locked, and the caller keeps its exchanges apart
    BYTE byRes2[4];
    HTTP_CLIENT_DATA_CB fnDataCB;
    void* pUserData;
    BYTE byRes3[8];
};
static_assert(sizeof(NET_PELLAM_HTTP_EXCHANGE) == 64);
static_assert(offsetof(NET_PELLAM_HTTP_EXCHANGE, pReplyBody) == 16);
static_assert(offsetof(NET_PELLAM_HTTP_EXCHANGE, byMethod) == 32);
static_assert(offsetof(NET_PELLAM_HTTP_EXCHANGE, fnDataCB) == 40);

// One part of a multipart request. The texts are copied when the parts are set, and may hold no control bytes.
struct NET_PELLAM_MIME_UNIT {
    char szContentType[32];
    char szName[256];
    char szFilePath[256];  // its last component is the part's file name, also for a part in memory
    DWORD dwContentLen;    // of a file: filled in when the parts are set
    BYTE byRes1[4];
    const BYTE* pContent;  // not copied: it has to last for every exchange that sends it
    BYTE byFromFile;
    BYTE byRes2[15];
};
static_assert(sizeof(NET_PELLAM_MIME_UNIT) == 576);
static_assert(offsetof(NET_PELLAM_MIME_UNIT, dwContentLen) == 544);
static_assert(offsetof(NET_PELLAM_MIME_UNIT, byFromFile) == 560);

struct NET_PELLAM_HTTP_CERTIFICATE {
    BYTE byVerifyMode;  // 0: any server is accepted; 1: it is verified, and shown the client's certificate
    BYTE byRes1[7];

    // PEM files, all needed in mode 1, with names of fewer than 260 characters. The first CA file that any client
    // uses serves them all until the process ends.
    const char* pUserCertificateFile;
    const char* pUserPrivateKeyFile;
    const char* pCACertificateFile;
    BYTE byRes2[32];
};
static_assert(sizeof(NET_PELLAM_HTTP_CERTIFICATE) == 64);
static_assert(offsetof(NET_PELLAM_HTTP_CERTIFICATE, pCACertificateFile) == 24);
