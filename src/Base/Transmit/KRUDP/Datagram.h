#pragma once

#include "quarn/types.h"
#include "runtime/Address.h"
#include "runtime/Socket.h"

namespace Ostrel {

// Sends one datagram: its length, or -1 with the system's error. The sockets of both protocols do not block, and a
// system may lack room for a datagram for a moment (Windows reports that for UDP too, and Wine often under load). The
// send is then repeated when there is room, for a few milliseconds, so that a packet that goes out once, such as a FIN
// or an acknowledgement, is not lost to it.
int SendDatagram(ZRT_SOCKET socket, const void* pData, int iLength, const ZRT_ADDR_T& to);

}  // namespace Ostrel
