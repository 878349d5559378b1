#pragma once

#include <atomic>

#include "quarn/types.h"
#include "runtime/Socket.h"
#include "src/Base/Transmit/AsyncLink.h"
#include "src/Base/Transmit/LinkTypes.h"
#include "src/Base/Transmit/SharedSocket.h"
#include "src/Base/Utils/ObjectBase.h"

namespace Ostrel {

class CTlsStream;

// One socket with its addresses and time-outs, made by Link_CreateLinkEx. One thread receives at a time; others may
// send meanwhile, and CloseLink from any thread ends both. BOOL results leave their reason in the last error.
class QUARN_API CLinkBase : public CObjectBase {
public:
    // The least that GetServerIP and GetLocalAddr need to write anything.
    static constexpr DWORD kAddressTextSize = 48;

    CLinkBase(const CLinkBase&) = delete;
    CLinkBase& operator=(const CLinkBase&) = delete;

    // Closes nothing: Stop comes first.
    ~CLinkBase() override;

    // A failure leaves no socket open but an adopted one, which stays the caller's.
    virtual BOOL Start(const LINK_CONNECT_COND* pConnectCond);
    virtual BOOL Stop();

    // The bytes sent, or -1.
    virtual int SendData(const BYTE* pBuf, DWORD dwLen, DWORD dwTimeout) = 0;

    // SendData for buffers that follow one another, as if they were joined. A TCP link that sends on its socket hands
    // them to the system together; any other link sends a small total joined and a larger one buffer by buffer, up to
    // the first that falls short.
    int SendGathered(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout);

    // A time-out is TRUE, with last error 10 and the bytes received so far.
    virtual BOOL RecvData(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData);
    virtual int Recv(const ZRT_SOCKET& socket, char* pBuf, int iLen);

    virtual void CloseLink();
    virtual BOOL GetLinkParam(DWORD dwParam, void* lpIn, DWORD dwInLen, void* lpOut, DWORD dwOutLen);

    // Binds the socket to the asynchronous-IO queue, after which RecvData fails. ResumeRecvThread starts delivery.
    virtual int StartRecv(LINK_RECV_CALLBACK fnRecv, void* pUser, DWORD dwBufSize);
    BOOL ResumeRecvThread();

    // From the receive callback of a bound link: see CLinkAsyncIO. An unbound link keeps to its own buffer.
    void ReceiveNextInto(BYTE* pBuf, DWORD dwLen)
    {
        if (m_bBindSocket) {
            m_LinkAsyncIO.ReceiveNextInto(pBuf, dwLen);
        }
    }

    // 0 keeps a size, up to 1023 multiplies it, more is the size in bytes.
    BOOL SetBuffSize(DWORD dwSndMult, DWORD dwRcvMult);

    // Closing will not wait for the peer.
    BOOL SetLinkForceClose();

    // Tells the peer that nothing follows what has been sent; receiving goes on. A TCP half-close, which TLS precedes
    // with its close notification.
    virtual BOOL ShutDownSending();

    // The socket stays open and is the caller's again.
    void RestSocketByNoClose();

    BOOL GetIPAddrInfo(LINK_IP_ADDR_INFO* pInfo) const;
    BOOL GetIPv4Addr(DWORD* pdwAddr) const;
    BOOL GetIPv6Addr(BYTE byAddr[16]) const;
    BOOL GetMacAddr(BYTE byMacAddr[6]) const;

    // Both return whether they wrote anything. pwPort may be null.
    BOOL GetLocalAddr(char* szIP, WORD* pwPort, DWORD dwLen);
    BOOL GetServerIP(char* szIP, WORD* pwPort, DWORD dwLen) const;

    DWORD GetUserID() const { return m_struExtParam.dwUserID; }

    // Fills the buffer, or stops at the first bytes with bReturnOnData. Returns 0, 10 when the time ran out, 73 when
    // the peer closed, or 9 when the socket failed or was closed here. Reads through pTls when that is given, else
    // through pThis, else from the bare socket.
    static DWORD DoRealRecvEx(CSharedSocket& socket, BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout,
                              CLinkBase* pThis, BOOL bReturnOnData, CTlsStream* pTls = nullptr);

protected:
    enum TransType : DWORD { kTransTcp = 0, kTransUdp = 1, kTransMcast = 2 };

    // A link made for this command does not log its connect.
    static constexpr DWORD kQuietCommand = 0x10200;

    explicit CLinkBase(TransType enumTransType);

    virtual BOOL OpenLink() = 0;
    virtual BOOL DoConnect();
    virtual void WaitCloseAck() {}
    virtual void BindMemoryBIO() {}

    BOOL SetServerIP(const char* pIP, const char* pIP2, WORD wPort, WORD wPort2);
    BOOL GetServerIPBySocket(const LINK_CONNECT_COND* pConnectCond);
    BOOL CreateSocket();
    BOOL BindAsyncLink();
    BOOL ProcessLocalIPAndPort();
    BOOL BindSockToLocalAddr();
    BOOL HeartAsyncConnect();
    void Cleanup();

    // Sets m_remoteAddr from the server's text and port.
    bool MakeRemoteAddr();

    // The core's chosen local address of the link's family.
    ZRT_ADDR_T GetLocalSockAddr(WORD wPort) const;

    // The given time-out, else the link's, else the default.
    DWORD RecvTimeout(DWORD dwTimeout) const;
    int SendTimeout(DWORD dwTimeout) const;  // -1 for no limit

    // DoRealRecvEx on this link. The result is also left as the last error.
    DWORD ReceiveNow(BYTE* pBuf, DWORD dwBufLen, DWORD* pdwRecvLen, DWORD dwTimeout, BOOL bReturnOnData,
                     CTlsStream* pTls);

    // Whether sends go through the asynchronous-IO queue.
    bool IsAsyncSend() const;

    // The TCP kinds' gathered send on the link's own socket, in pieces of up to 64 KB as their SendData sends.
    int SplittingSend(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout);

    // After a send that fell short, what it left in the system's buffer would go on trickling to the peer once the
    // link is closed. Lingering for no time makes that close a reset, which sends nothing more.
    void ResetWhenClosed();

    // SendData for each buffer, up to the first that falls short; -1 when one fails outright.
    int SendEachInTurn(const ZRT_SEND_BUF_T* pBufs, DWORD dwCount, DWORD dwTimeout);

    const TransType m_enumTransType;
    CSharedSocket m_socket;
    CLinkAsyncIO m_LinkAsyncIO;
    std::atomic<bool> m_bBindSocket{false};
    std::atomic<bool> m_bForceClose{false};

    // Fixed once Start has returned.
    int m_iAf = ZRT_AF_INET;
    char m_szServerIP[kAddressTextSize] = {};
    char m_szMcastIP[kAddressTextSize] = {};
    char m_szLocalIP[17] = {};
    WORD m_wServerPort = 0;
    WORD m_wMcastPort = 0;
    WORD m_wLocalPort = 0;       // from a pool or a multiplex list; 0 lets the system choose
    WORD m_wAsyncLocalPort = 0;  // what GET_LINK_PARAM_LOCAL_PORT answers
    DWORD m_dwConncetTimeout = 0;
    DWORD m_dwRecvTimeout = 0;
    DWORD m_dwSendTimeout = 0;
    DWORD m_dwCommand = 0;
    ZRT_ADDR_T m_localAddr = {};
    ZRT_ADDR_T m_remoteAddr = {};
    LINK_EXT_PARAM m_struExtParam = {};
    bool m_bAsyncLink = false;
    bool m_bSplitsSends = false;  // SendData sends as SplittingSend does unless the link sends through the queue

private:
    void ApplyNagleMode();
    BOOL TakePoolPort();
    BOOL ListLocalPort(WORD wPort);
    void GiveBackLocalPort();

    bool m_bMultiplexed = false;  // m_remoteAddr is listed under m_wLocalPort
};

}  // namespace Ostrel
