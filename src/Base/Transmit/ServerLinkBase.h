#pragma once

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/ServerLinkTypes.h"
#include "src/Base/Transmit/SharedSocket.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

// What every server link shares: its local address, its socket, its callback and the order of its start. A kind joins
// the factory with a line in ServerLinkKinds.cpp.
//
// The factory runs Start under the slot's write lock and the calls on a live link under its read lock. Stop runs under
// neither, after the last such call has left: it may wait for callbacks that call the factory. A failed Start is
// followed by the destructor alone.
class CServerLinkBase : public CMemberBase {
public:
    CServerLinkBase() = default;
    ~CServerLinkBase() override;

    BOOL CheckResource() override;

    // pParam is a SERVER_LINK_COND. Runs OpenLink, EnlargeBufferSize and StartSever.
    BOOL Start(void* pParam) override;
    BOOL Stop() override;

    virtual BOOL CloseAcceptHandle(int iAcceptHandle);
    virtual int SendData(const SERVER_LINK_SEND* pSend) = 0;
    virtual BOOL StartSever() = 0;
    virtual int SetInfo(int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen);
    virtual BOOL CloseServer();
    virtual BOOL OpenLink() = 0;
    virtual void CloseLink();
    virtual BOOL CreateSocket();
    virtual BOOL EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult) = 0;

protected:
    // Takes the address, the time-outs, the mode and the transport block from the record.
    void TakeSettings(const SERVER_LINK_COND& cond);

    BOOL GetLocalAddress(ZRT_ADDR_T* pAddr);
    BOOL SetBuffSize(ZRT_SOCKET socket, DWORD dwSendMult, DWORD dwRecvMult);
    void SetCallBack(SERVER_LINK_CALLBACK fnCB, void* pUserData);
    BOOL PushDataToCallBack(SERVER_LINK_MSG* pMsg);

    // Waits for the threads that hold a CSharedSocket::CUse of m_socket, then closes it.
    void DestorySocket();

    CSharedSocket m_socket;

    // Fixed before StartSever.
    char m_szIP[128] = {};
    WORD m_wPort = 0;
    int m_iAf = ZRT_AF_INET;
    DWORD m_dwRecTimeOut = 0;
    DWORD m_dwSendTimeOut = 0;
    BYTE m_byManagerMode = 0;
    LINK_EXT_PARAM m_struExtParam = {};
    bool m_bResource = false;

private:
    SERVER_LINK_CALLBACK m_fnCB = nullptr;
    void* m_pUserData = nullptr;
};

}  // namespace Ostrel
