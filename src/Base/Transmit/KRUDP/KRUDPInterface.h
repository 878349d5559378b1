#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"

// The flat calls on reliable-UDP objects of both protocols. Any thread may make them, callbacks included. A handle out
// of range gives last error 17. Once an object's destruction has begun, calls on its handle fail at once.
namespace Ostrel {
extern "C" {

// Makes an endpoint, a father link or a client link, and returns its handle; -1 with 17 or 41.
int Interim_KRUDP_Create(const KRUDP_LINK_NEW* pCond);

// FALSE with 72. An endpoint or father may be bound before or after it listens.
BOOL Interim_KRUDP_Bind(int iKRUDPHandle, const KRUDP_SOCK_ADDR* pstSockAddr);

// Starts the threads that receive and call back. FALSE with 75.
BOOL Interim_KRUDP_Listen(int iKRUDPHandle, void* pUserData, KRUDP_RECV_CB fnRecvCB);

// Sends FIN. An endpoint, father or client link is then destroyed with its sessions or children; the call waits for
// running callbacks, none follows, and no STOP is reported. A child link goes at its father's next sweep, and a session
// when its silence limit has passed, with a STOP.
BOOL Interim_KRUDP_Close(int iKRUDPHandle);

int COM_KRUDP_Create(const KRUDP_LINK_NEW* pCond);
BOOL COM_KRUDP_Bind(int iKRUDPHandle, const KRUDP_SOCK_ADDR* pstSockAddr);
BOOL COM_KRUDP_Listen(int iKRUDPHandle, void* pUserData, KRUDP_RECV_CB fnRecvCB);
BOOL COM_KRUDP_Close(int iKRUDPHandle);

// Returns iBufLen. A negative result comes with last error 8, or with the lookup's error; 0 is a refusal too.
//   session, connected client endpoint: queues one reliable message, waiting up to nTimeOut ms for room
//   any other endpoint:                 one plain datagram to pstSockAddr
//   client link:                        queues up to 8176 reliable bytes
//   child link:                         up to 1500 unreliable bytes
int COM_KRUDP_SendTo(int iKRUDPHandle, const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr,
                     DWORD nTimeOut);

// Sends FIN, then shuts the socket down: 0 receiving, 1 sending, 2 or less than 0 both. A session's socket is its
// endpoint's.
BOOL COM_KRUDP_ShutDown(int iKRUDPHandle, int iHow);

BOOL COM_KRUDP_SetSockBuffSize(int iKRUDPHandle, int iSndBuffSize, int iRcvBuffSize);

// The rest are for endpoints only; any other handle gives 17.
BOOL COM_KRUDP_GetSockBuffSize(int iKRUDPHandle, int* piSndBuffSize, int* piRcvBuffSize);
BOOL COM_KRUDP_SetReuseAddr(int iKRUDPHandle, BOOL bYesNo);

// Replaces the callback; NULL stops deliveries. Unless it is called from a callback of this endpoint, it returns only
// when no call of the earlier callback is running, so hold no lock that the callback takes.
BOOL COM_KRUDP_SetRecvFun(int iKRUDPHandle, KRUDP_RECV_CB fnRecvCB, void* pUserData);

void KRUDP_SetLastError(DWORD dwError);
}
}  // namespace Ostrel
