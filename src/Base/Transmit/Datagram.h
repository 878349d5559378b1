#pragma once

#include "quarn/types.h"
#include "runtime/Address.h"
#include "runtime/Socket.h"

namespace Ostrel {

// Sends one datagram from a socket that does not block: its length, or -1 with the system's error. A system may lack
// room for a datagram for a moment (Windows reports that for UDP too, and Wine often under load). The send is then
// repeated when there is room, for a few milliseconds, so that a datagram that goes out once, such as a FIN, an
// acknowledgement or a record of an established DTLS connection, is not lost to it. Other errors return at once.
int SendDatagram(ZRT_SOCKET socket, const void* pData, int iLength, const ZRT_ADDR_T& to);

}  // namespace Ostrel
