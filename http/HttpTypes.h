#pragma once

#include <cstddef>

#include "quarn/types.h"

// What the HTTP server and the HTTP client share.

// The values of every `byMethod` field.
enum ENUM_HTTP_METHOD : BYTE {
    ENUM_HTTP_METHOD_GET = 0,
    ENUM_HTTP_METHOD_PUT = 1,
    ENUM_HTTP_METHOD_POST = 2,
    ENUM_HTTP_METHOD_DELETE = 3,
};

constexpr size_t MAX_UTILS_HTTP_URL = 2048;

// One received part of a multipart body.
struct NET_PELLAM_MIME_INFO {
    char szContentType[32];         // empty when absent or too long
    char szContentDisposition[32];  // up to the first ';', such as "form-data"
    char szName[256];
    char szFileName[256];  // empty when absent or too long
    BYTE byRes[288];
    DWORD dwContentLen;
    BYTE* pContent;  // into the library's buffer, not terminated; valid while the callback runs
};
static_assert(sizeof(NET_PELLAM_MIME_INFO) == 880);
static_assert(offsetof(NET_PELLAM_MIME_INFO, szFileName) == 320);
static_assert(offsetof(NET_PELLAM_MIME_INFO, dwContentLen) == 864);
static_assert(offsetof(NET_PELLAM_MIME_INFO, pContent) == 872);

struct NET_PELLAM_MIME_INFO_EX {
    NET_PELLAM_MIME_INFO struInfo;
    DWORD dwPartHeadLen;  // up to the blank line
    BYTE* pPartHead;      // the part's header lines; valid as long as pContent
    BYTE byRes[128];
};
static_assert(sizeof(NET_PELLAM_MIME_INFO_EX) == 1024);
static_assert(offsetof(NET_PELLAM_MIME_INFO_EX, dwPartHeadLen) == 880);
static_assert(offsetof(NET_PELLAM_MIME_INFO_EX, pPartHead) == 888);
