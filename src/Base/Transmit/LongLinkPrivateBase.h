#pragma once

#include <atomic>

#include "quarn/types.h"
#include "runtime/JoiningThread.h"
#include "src/Base/Transmit/BaseProtocol.h"
#include "src/Base/Transmit/LinkTypes.h"
#include "src/Base/Utils/MultiThreadControl.h"
#include "src/Base/Utils/ObjectBase.h"

namespace Ostrel {

// Delivers what a protocol object's link receives to a callback: from the asynchronous-IO queue when the protocol
// object asks for that, otherwise from a thread of its own. Users hold a CLongLinkPrivate.
class QUARN_API CLongLinkPrivateBase : public CObjectBasePrivate {
public:
    CLongLinkPrivateBase(const CLongLinkPrivateBase&) = delete;
    CLongLinkPrivateBase& operator=(const CLongLinkPrivateBase&) = delete;
    ~CLongLinkPrivateBase() override;

    virtual CBaseProtocol* GetProtocolObject() = 0;

    // As in CBaseProtocol.
    virtual BOOL CreateLink(DWORD dwCommand, int iUnused, const LINK_COND_HEAD* pCond48);
    virtual BOOL CreateLinkEx(DWORD dwCommand, int iUnused, const LINK_COND* pLinkCond);
    virtual BOOL CloseLink();
    virtual BOOL DestroyLink();
    virtual CLinkBase* GetLink();
    virtual void SetLink(CLinkBase* pLink);
    virtual BOOL GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen);
    virtual BOOL CreateGeneralLink(const LINK_CREATE_COND* pCond, BOOL bUseAsyn);
    virtual BOOL SetLinkForceClose();
    virtual BOOL GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen);
    virtual BOOL GetLocalIPAddrInfo(LINK_IP_ADDR_INFO* pInfo);
    virtual BOOL GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen);
    BOOL HasCreateLink() { return GetLink() != nullptr; }

    // Prepares delivery, which ResumeRecvThread starts. dwBufSize sizes an asynchronous link's buffer.
    BOOL StartRecvThread(LINK_RECV_CALLBACK fnRecvCB, void* pUserData, DWORD dwBufSize);
    BOOL ResumeRecvThread(BOOL bUnused);

    // While it is off, an asynchronous link drops what it receives.
    BOOL EnableRecvCallBack(BOOL bEnable);

    // Only the receive callback may call this. The next receive, and only that one, puts its bytes at pBuf, which the
    // callback is then given; it has to stay valid until that call or until the link is stopped.
    void ReceiveNextInto(BYTE* pBuf, DWORD dwLen);

    // Asks the receive thread to end, without waiting.
    void ExitRecvThread();

    // Ends delivery, closes the link and waits for a running callback.
    void StopRecvThread();

    void CheckPoint() { m_threadControl.CheckPoint(); }
    void WakeRecvThread() { m_threadControl.Resume(); }

protected:
    CLongLinkPrivateBase() = default;

    virtual BOOL StartRecvThreadUseAysn(LINK_RECV_CALLBACK fnRecvCB, void* pUserData, DWORD dwBufSize);
    virtual BOOL RecvDataCallBack(BYTE* pBuf, DWORD dwLen, DWORD dwStatus);
    virtual void RecvDataThread();

    bool HasRecvThread() const { return m_bHasRecvThread; }

private:
    void JoinRecvThread();

    CJoiningThread m_recvThread;
    std::atomic<bool> m_bHasRecvThread{false};
    std::atomic<bool> m_bEnableCallBack{true};
    std::atomic<bool> m_bStop{false};
    BYTE* m_pNextInto = nullptr;  // this and the next belong to the receive thread
    DWORD m_dwNextInto = 0;
    LINK_RECV_CALLBACK m_fnRecvCB = nullptr;  // this and the next change only while nothing is being delivered
    void* m_pUserData = nullptr;
    CMultiThreadControl m_threadControl;
};

}  // namespace Ostrel
