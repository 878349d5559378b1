#pragma once

#include <memory>

#include "runtime/RuntimeMutex.h"
#include "src/Base/Transmit/Secure/SecurePeerMsg.h"
#include "src/Base/Transmit/Secure/SecurePeerTable.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

struct SECURE_LISTEN_PARAM {
    SECURE_CREATE_PARAM struCreate;
    int iAddressType;
    int iTransportMode;
};
static_assert(sizeof(SECURE_LISTEN_PARAM) == 48);

// Owns a reliable-UDP server endpoint and a secure session for each of its peers. The endpoint's receive thread brings
// datagrams and the ends of links, its delivery thread reliable data, and the host calls from any thread.
//
// Whoever takes a peer out of the table destroys its session, and does so outside the table's mutex. A handle in the
// table therefore always names a live session of this listener.
class CSecureLinkListenSession : public CMemberBase {
public:
    ~CSecureLinkListenSession() override;

    // pParams is a SECURE_LISTEN_PARAM. The endpoint receives from here on, but is not yet bound.
    BOOL Start(void* pParams) override;
    BOOL Stop() override;

    // Sessions that exist already keep the earlier callback.
    BOOL SetDataCB(fnServRecvDataCB fnDataCB, void* pUserData);

    // FALSE with 17 for a handle out of range, and with 12 for one that is not a peer of this listener.
    BOOL CloseRemoteLink(int iSecureHandle);

    // The endpoint's operations.
    BOOL Bind(const KRUDP_SOCK_ADDR* pstSockAddr);
    BOOL SetReuseAddr(BOOL bYesNo);
    BOOL SetSockBuffSize(int iSendBufferSize, int iRecvBufferSize);
    BOOL GetSockBuffSize(int* piSendBufferSize, int* piRecvBufferSize);
    BOOL ShutDown(int iHow);
    int SendData(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut);

private:
    BOOL CleanParam();

    static int KRUDPRecvDataCallback(void* pUserdata, KRUDP_RECV_DATA* pStruData);
    BOOL Dispatch(const KRUDP_RECV_DATA& data);
    void DataCallBack(const SECURE_PEER_MSG& msg);
    BOOL ProcSecureData(const SECURE_PEER_MSG& msg);
    void ProcLinkStop(const SECURE_PEER_MSG& msg);
    void ClearTimeOutLinkSession();
    void UpdateTime(int iSecureHandle, bool bKeep);

    // True for the one caller that took the peer out.
    bool DelHandle(int iSecureHandle);

    // Under m_csLock.
    int FindHandle(int iKRUDPHandle) const;
    int FindHandleWithAddr(const KRUDP_SOCK_ADDR& addr) const;
    int CreateSession(const SECURE_PEER_MSG& msg);
    bool AddHandle(const SECURE_LINK_INFO& info);

    // Fixed while the endpoint receives.
    int m_iKRUDPListenHandle = SDK_INVALID_ID;
    SECURE_LISTEN_PARAM m_struParam{};

    CRuntimeMutex m_csLock;  // guards the rest; never held during a callback
    fnServRecvDataCB m_fnDataCB = nullptr;
    void* m_pUserData = nullptr;
    std::unique_ptr<CSecurePeerTable> m_arrayLinkInfo;
};

}  // namespace Ostrel
