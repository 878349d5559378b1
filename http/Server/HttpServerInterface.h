#pragma once

#include "http/PellamInterface.h"
#include "http/Server/HttpServerTypes.h"

// The HTTP server. These functions are internal to Quarn: they are not exported.
//
// The listener's callback gets a request; the caller reads it with GetParamV2, fills the reply with SetParamV2 and
// sends it with ReplyV2, inside the callback or later from another thread. The connection then waits for its next
// request. A connection that reports its end stays until it is closed.
//
// Any thread may call these; the calls on one connection take turns. The callback runs under no lock that they need.
// The reason of a failure is in NET_PELLAM_GetLastError: 3 not initialised, 11 request not parsable, 12 connection
// closing or ended or request incomplete, 17 bad argument, 41 no memory, 43 buffer too small, 46 too many listeners.
extern "C" {

// Returns the listener's handle, or -1.
int NET_HTTPSERVER_CreateListen(const NET_PELLAM_HTTP_LISTEN_PARAM* lpStruParam);
int NET_HTTPSERVER_CreateListenEx(const NET_PELLAM_HTTP_LISTEN_PARAM_EX* lpStruParam);

// Also destroys the listener's connections. No callback of theirs runs once this has returned, so it must not be called
// from one.
BOOL NET_HTTPSERVER_DestroyListen(int iHandle);

// Has the connection destroyed on another thread; every later call on it fails. With bForceClose, unsent data is
// dropped. May be called from the connection's own callback.
BOOL NET_HTTPSERVER_Close(int iHandle, BOOL bForceClose);

// dwCmdType is an ENUM_HTTP_SERVER_REQUEST_TYPE. The request's head can be read until its reply is sent.
BOOL NET_HTTPSERVER_GetParamV2(int iHandle, DWORD dwStreamID, DWORD dwCmdType, const void* lpName, DWORD dwNameLen,
                               void* lpValue, DWORD dwValueLen);

// dwCmdType is an ENUM_HTTP_SERVER_REPLY_TYPE.
BOOL NET_HTTPSERVER_SetParamV2(int iHandle, DWORD dwStreamID, DWORD dwCmdType, const void* lpName, DWORD dwNameLen,
                               const void* lpValue, DWORD dwValueLen);

// Sends the reply and forgets it. Returns the number of body bytes sent, or -1. With bAutoClose the connection is then
// closed, whatever the send gave.
int NET_HTTPSERVER_ReplyV2(int iHandle, DWORD dwStreamID, BOOL bAutoClose);

}  // extern "C"
