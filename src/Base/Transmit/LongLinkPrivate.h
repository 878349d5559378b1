#pragma once

#include "quarn/types.h"
#include "src/Base/Transmit/BaseProtocol.h"
#include "src/Base/Transmit/LongLinkPrivateBase.h"

namespace Ostrel {

// A connection that stays open, for a session to embed:
//
//   CreateGeneralLink(&cond, TRUE); StartRecvThread(callback, this, 32768); ResumeRecvThread(TRUE);
//   SendData, GetLinkParam, GetServerIP ... from any thread, the callback's included;
//   Stop(), once no other thread is in one of those calls, the callback's excepted.
//
// A session that fails to start calls RestSocketByNoClose before Stop, since the server link closes a refused socket.
class QUARN_API CLongLinkPrivate : public CLongLinkPrivateBase {
public:
    CLongLinkPrivate() = default;
    ~CLongLinkPrivate() override;

    CBaseProtocol* GetProtocolObject() override { return &m_protocol; }
    BOOL CreateGeneralLink(const LINK_CREATE_COND* pCond, BOOL bUseAsyn) override;
    BOOL SetLinkForceClose() override;
    BOOL GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen) override;
    BOOL GetLocalIPAddrInfo(LINK_IP_ADDR_INFO* pInfo) override;
    BOOL GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen) override;

    BOOL EnlargeBufferSize(DWORD dwSndMult, DWORD dwRcvMult);

    // Tells the peer that nothing more will be sent, once what has been sent is out; receiving goes on.
    BOOL ShutDownSending() { return m_protocol.ShutDownSending(); }
    void RestSocketByNoClose();

    // The bytes sent; anything below iLen leaves last error 8. The buffer is free again on return.
    int SendData(const LINK_SEND_BUF* pSend, DWORD dwTimeout);

    // SendData for buffers that follow one another, as if they were joined; a TCP link sends them in one go.
    int SendGathered(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout);

    // Ends delivery and destroys the link. It waits for a running callback, so the caller must hold nothing that the
    // callback needs, and for the link's close-ack time, unless SetLinkForceClose was called. An asynchronous link may
    // be stopped and destroyed from its own callback; one with a receive thread may not.
    BOOL Stop();

private:
    CBaseProtocol m_protocol;
};

}  // namespace Ostrel
