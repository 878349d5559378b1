#pragma once

#include "src/Base/Transmit/Secure/SecureTypes.h"

// The flat calls on secure listeners (iSecureHandle) and their peers' sessions. Any thread may make them. A handle that
// names nothing, or an object whose destruction has begun, fails at once with 12 or 17; 41 means that a handle table
// could not be made.
namespace Ostrel {
extern "C" {

// Returns a listener, or -1: with 17 for a null record or a number above 1, and with the last error untouched for any
// other iTransportMode than 0.
int Interim_SecureCreate(const SECURE_CREATE_PARAM* pParam, int iAddressType, int iTransportMode);

// Destroys the listener with its peers. Waits for running callbacks; none follows.
BOOL Interim_SecureClose(int iSecureHandle);

BOOL Interim_SecureBind(int iSecureHandle, const KRUDP_SOCK_ADDR* pstSockAddr);

// For datagrams without a magic, and for the sessions made from now on.
BOOL Interim_SecureServSetRecvFun(int iSecureHandle, fnServRecvDataCB fnDataCB, void* pUserData);

// Returns the bytes sent, head and padding included, or -1. Until a peer's key exchange its data go out as they are.
// The listener is looked up for a plain datagram only.
int Interim_SecureServSendTo(int iSecureHandle, const SECURE_SEND_DATA* pSecureSendData);

// Destroys a peer of this listener, once its running callback and sends have returned.
BOOL Interim_SecureServCloseRemote(int iSecureHandle, int iSecureSessionHandle);

// An ENUM_SETINFO_ value, or -1 without a session.
int Interim_SecureSetInfo(int iSecureSessionHandle, DWORD dwCommand, const BYTE* pBuf, DWORD iBufLen);

BOOL Interim_SecureSetReuseAddr(int iSecureHandle, BOOL bYesNo);
BOOL Interim_SecureSetSockBuffSize(int iSecureHandle, int iSendBufferSize, int iRecvBufferSize);
BOOL Interim_SecureGetSockBuffSize(int iSecureHandle, int* piSend, int* piRecv);

// Sends FIN to the reliable peers and shuts the socket down: see COM_KRUDP_ShutDown.
BOOL Interim_SecureShutDown(int iSecureHandle, int iHow);
}
}  // namespace Ostrel
