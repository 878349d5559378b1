#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/ServerLinkTypes.h"

// The flat calls on server links. Any thread may make them, the server link's own callbacks included: once its
// destruction has begun they fail at once.
namespace Ostrel {

// Returns a handle, or -1. Callbacks may come before it returns.
int Interim_CreateServerLink(const SERVER_LINK_COND* pCond);

// Waits for running callbacks; none follows. Each TCP connection that the server link reads gets its closed message
// first. A TCP server link may be destroyed from its own callback, whose connection then ends without one. So may
// a UDP or DQX link, but not a DTLS link.
BOOL Interim_DestroyServerLink(int iLinkHandle);

// Does nothing to a live server link: only destruction ends one.
BOOL Interim_CloseServerLink(int iLinkHandle);

// Returns the bytes sent, or -1. TCP sends for at most 5 s and may come back short. The socket of a TCP connection that
// the server link reads stays open until its closed message has returned.
int Interim_ServerLinkSendData(int iLinkHandle, const SERVER_LINK_SEND* pSend);

int Interim_SetInfo(int iLinkHandle, int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen);

// Gives back the accept slot of a TCP connection that the server link reads, which is due after the closed message.
// Before it, this ends the connection at its next receive result. A refused connection needs no such call.
void Interim_ExitRecvThread(int iListenLink, int iStreamLink);

// The same for the upper layers.
int CoreBase_CreateServerLink(const SERVER_LINK_COND* pCond);
void CoreBase_DestroyServerLink(int iLinkHandle);
void CoreBase_CloseServerLink(int iLinkHandle);
int CoreBase_ServerLinkSendData(int iLinkHandle, const SERVER_LINK_SEND* pSend);
void CoreBase_ExitRecvThread(int iListenLink, int iStreamLink);

}  // namespace Ostrel
