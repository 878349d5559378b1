#pragma once

#include <array>
#include <atomic>

#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"
#include "src/Base/Transmit/ServerLinkBase.h"

namespace Ostrel {

// The server link of transport code 10: a father link whose clients are reported like TCP connections. An accept handle
// is a child link's handle. A client's new-link message carries its first data, and the callback must answer it with a
// stream handle, or the client's later messages are dropped. The closed message comes at most once.
//
// The callback runs on the father's receive thread. It may send and close accept handles, but must not destroy this
// server link.
class CServerLinkKRUDPStream : public CServerLinkBase {
public:
    CServerLinkKRUDPStream();
    ~CServerLinkKRUDPStream() override;

    // Sends the client a FIN. 0, also when it is gone already; -1 for a handle that is not this link's.
    BOOL CloseAcceptHandle(int iAcceptHandle) override;

    // Up to 1500 unacknowledged bytes to the client whose accept handle is the record's session handle.
    int SendData(const SERVER_LINK_SEND* pSend) override;

    BOOL StartSever() override;
    BOOL OpenLink() override;
    void CloseLink() override;
    BOOL CreateSocket() override { return TRUE; }
    BOOL EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult) override;

private:
    BOOL CreateKRUDPLink();
    static int RecvKRUDPDataCB(void* pUserData, KRUDP_RECV_DATA* pRecvData);
    BOOL ProcessRecvedData(const KRUDP_RECV_DATA& data);
    BOOL ReportNewClient(SERVER_LINK_MSG& msg);
    BOOL ReportData(SERVER_LINK_MSG& msg);
    BOOL ReportStop(SERVER_LINK_MSG& msg);

    std::atomic<int> m_iHandle{SDK_INVALID_ID};                      // the father link
    std::array<std::atomic<int>, kKRUDPMaxHandles> m_aStreamHandle;  // by accept handle; -1 when none
};

}  // namespace Ostrel
