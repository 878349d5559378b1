#pragma once

#include <atomic>

#include "src/Base/Transmit/Secure/SecureTypes.h"
#include "src/Base/Transmit/ServerLinkBase.h"

namespace Ostrel {

// The server link of transport code 9: a secure listener. Every message is of type 0, and no peer's end is reported.
// The accept handle is the peer's session, or -1 for a datagram without a magic; byHead is its token; the callback
// answers with bDestroy, or with kSecureKeepLink in bKeep.
//
// The callback runs on the listener's two threads. It may send and set tokens, but must neither close an accept handle
// nor destroy this server link.
class CServerLinkKRUDP : public CServerLinkBase {
public:
    CServerLinkKRUDP();

    BOOL Stop() override;

    // 0 in every case.
    BOOL CloseAcceptHandle(int iAcceptHandle) override;

    // See Interim_SecureServSendTo and Interim_SecureSetInfo.
    int SendData(const SERVER_LINK_SEND* pSend) override;
    int SetInfo(int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen) override;

    BOOL StartSever() override { return TRUE; }
    BOOL OpenLink() override;
    void CloseLink() override;
    BOOL CreateSocket() override;
    BOOL EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult) override;

private:
    static void RecvDataCallBack(int iSecureSessionHandle, SECURE_RECV_DATA* pSecureData, void* pUserData);

    std::atomic<int> m_lHandle{SDK_INVALID_ID};  // the secure listener
    const SECURE_CREATE_PARAM m_struCreateParam;
};

}  // namespace Ostrel
