#include "src/Base/Transmit/Datagram.h"

#include "runtime/Thread.h"

namespace Ostrel {
namespace {

constexpr int kRoomTries = 4;
constexpr DWORD kRoomWait = 5;

bool LacksRoom(DWORD dwError)
{
    return dwError == ZRT_EWOULDBLOCK || dwError == ZRT_ENOBUFS;
}

}  // namespace

int SendDatagram(ZRT_SOCKET socket, const void* pData, int iLength, const ZRT_ADDR_T& to)
{
    int iSent = ZRT_SendTo(socket, pData, iLength, &to);
    for (int iTry = 0; iSent < 0 && iTry < kRoomTries && LacksRoom(ZRT_GetSystemLastError()); ++iTry) {
        // A socket that reports room and still refuses gets a short pause instead.
        if (ZRT_WaitWritable(socket, kRoomWait) != 0) {
            ZRT_Sleep(1);
        }
        iSent = ZRT_SendTo(socket, pData, iLength, &to);
    }
    return iSent;
}

}  // namespace Ostrel
