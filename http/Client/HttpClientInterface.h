#pragma once

#include "http/Client/HttpClientTypes.h"
#include "http/PellamInterface.h"

// The HTTP client. These functions are internal to Quarn: they are not exported.
//
// A client holds request headers, a body, settings and one connection, all of which last from one exchange to the next.
// It connects anew when a URL names another scheme, host or port, and keeps its Host header in step unless the caller
// has set one.
//
// Any thread may call these. The calls on one client take turns, an exchange included; different clients run in
// parallel. Success sets the last error to 0, Destroy's too. The reason of a failure is in NET_PELLAM_GetLastError:
// 3 not initialised, 10 no complete reply in time, 11 reply not parsable, 12 no such client, 17 bad argument, 35 a
// part's file, 41 no memory, 43 something too long, or the link's own error, such as 7 for a refused connection.
extern "C" {

// Returns the client's handle, or -1.
int NET_HTTPCLIENT_Create();

// Cuts a running exchange short, though it waits for a connect or a send under way. No callback runs once this has
// returned.
BOOL NET_HTTPCLIENT_Destroy(int iHandle);

// dwCmdType is an ENUM_HTTP_CLIENT_PARAM_TYPE. Only the parts of ENUM_HTTP_MIME_BODY are written to.
BOOL NET_HTTPCLIENT_SetParam(int iHandle, DWORD dwCmdType, const void* lpName, DWORD dwNameLen, const void* lpValue,
                             DWORD dwValueLen);

// Every query needs a name and a buffer.
BOOL NET_HTTPCLIENT_GetParam(int iHandle, DWORD dwCmdType, const void* lpName, DWORD dwNameLen, void* lpValue,
                             DWORD dwValueLen);

// Sends one request and waits for its reply; any status is a success. A gzip body is handed out inflated. A request
// whose connection breaks is sent once more on a new one, so a server may see it twice. An unknown handle has error 17.
BOOL NET_HTTPCLIENT_ShortLinkExchange(int iHandle, NET_PELLAM_HTTP_EXCHANGE* lpExchange);

}  // extern "C"
