#pragma once

#include <algorithm>

#include "runtime/Socket.h"
#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"
#include "src/Base/Transmit/KRUDP/Protocol.h"
#include "src/Base/Utils/MemberBase.h"

namespace Ostrel {

// What every reliable-UDP object offers. Objects are members of CKRUDPLinkMgr and are used under a CRWGuard; Start
// takes a KRUDP_LINK_NEW. An operation that a kind does not have fails. Time-outs are in milliseconds.
class CKRUdpBase : public CMemberBase {
public:
    // 0 or -1.
    virtual int ShutDown(int /*iHow*/) { return -1; }

    virtual BOOL Bind(const KRUDP_SOCK_ADDR* /*pstSockAddr*/) { return FALSE; }

    // For clients. Not from a callback, nor from two threads at once.
    virtual BOOL ConnectRemote(const KRUDP_SOCK_ADDR* /*pstSockAddr*/, DWORD /*nTimeOut*/) { return FALSE; }

    virtual BOOL Listen(void* /*pUserData*/, KRUDP_RECV_CB /*fnRecvCB*/) { return FALSE; }

    // Success is 1 in the session protocol and 0 in the link protocol.
    virtual int SendFin() { return 0; }

    // See COM_KRUDP_SendTo.
    virtual int SendTo(const BYTE* /*pBuf*/, int /*iBufLen*/, const KRUDP_SOCK_ADDR* /*pstSockAddr*/,
                       DWORD /*nTimeOut*/)
    {
        return 0;
    }

    virtual BOOL SetSockBuffSize(int /*iSndBuffSize*/, int /*iRcvBuffSize*/) { return FALSE; }
    virtual int SetAcceptIndex(int iIndex) { return iIndex; }

    // The handle of the endpoint or father link that owns this object, or -1.
    virtual int GetFatherLink() { return SDK_INVALID_ID; }

    // The length of one message, 0 when there is none, or -1.
    virtual int RecvFrom(BYTE* /*pBuf*/, int /*iBufCount*/, ZRT_ADDR_T* /*pAddr*/, DWORD /*nTimeOut*/) { return -1; }

    virtual ZRT_SOCKET GetSocket() = 0;

    // Tells a father that the owner has closed one of its children.
    virtual BOOL DeleteAcceptHandle(int /*iChildHandle*/) { return TRUE; }

    // Runs wait(milliseconds) in slices until it gives true, so that a long time-out does not hold up this object's
    // destruction. False when the time is up or the destruction has begun.
    template <typename Wait>
    bool WaitUnlessClosing(DWORD nTimeOut, Wait wait) const
    {
        do {
            const DWORD dwSlice = std::min(nTimeOut, kKRUDPRecvWait);
            if (wait(dwSlice)) {
                return true;
            }
            nTimeOut -= dwSlice;
        } while (nTimeOut > 0 && !IsClosing());
        return false;
    }
};

}  // namespace Ostrel
