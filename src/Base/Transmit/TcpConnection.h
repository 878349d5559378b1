#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/AcceptQueue.h"
#include "src/Base/Transmit/ServerLinkTypes.h"
#include "src/Base/Transmit/SharedSocket.h"

namespace Ostrel {

// The work on one accepted connection of a TCP server link, on the stack of a pool thread: it offers the connection to
// the callback and, unless the server link only accepts, reads it to its end.
class CTcpConnection {
public:
    // The connection whose callback this thread is in, if any.
    static CTcpConnection* OnThisThread();

    // Its socket, if that is the given one. A user of it is woken when the server link stops.
    static CSharedSocket* OfferedOnThisThread(ZRT_SOCKET socket);

    explicit CTcpConnection(const INTER_LINK_MSG& record);
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;
    ~CTcpConnection();

    void Run();

    // For the server link's Stop, from any thread.
    void Interrupt() { m_socket.Interrupt(); }

    // For a server link that is being stopped from this connection's own callback, and so cannot wait for it.
    void LeaveIfOf(const CServerLinkTCP* pServer);

private:
    enum class Head { kDeliver, kBad, kIncomplete };

    void ReadToEnd();
    bool ReportFailure(DWORD dwStatus, DWORD dwHeld);  // whether the connection goes on
    BOOL Report(DWORD dwMsgType, DWORD dwStatus, DWORD dwOffset, DWORD dwLen);

    // Looks at the first dwLen bytes of the connection. With kDeliver, dwShift says where the data begins.
    Head CheckHeadData(DWORD dwLen, DWORD& dwShift);

    CServerLinkTCP* m_pServer;  // null once left
    const int m_iLinkHandle;
    const int m_iLinkIndex;
    int m_iStreamHandle = SDK_INVALID_ID;
    DWORD m_dwLastFailure = 0;
    CSharedSocket m_socket;
    BYTE m_byHead[sizeof(SERVER_LINK_MSG::byHead)] = {};
    BYTE m_buffer[10240];
};

}  // namespace Ostrel
