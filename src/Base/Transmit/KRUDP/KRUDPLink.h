#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>

#include "runtime/JoiningThread.h"
#include "runtime/OwnedSocket.h"
#include "src/Base/Transmit/KRUDP/KRClientStream.h"
#include "src/Base/Transmit/KRUDP/KRUDPStream.h"
#include "src/Base/Transmit/KRUDP/KRUdpBase.h"
#include "src/Base/Transmit/KRUDP/PeerAddress.h"
#include "src/Base/Transmit/KRUDP/SilenceClock.h"

namespace Ostrel {

// An object of the link protocol, in one of three roles:
//   father  owns a socket and a receive thread, and makes a child for each of up to 128 clients;
//   child   is one client's end at the server, and lives on its father's socket and thread;
//   client  owns a socket, a receive thread and a send stream, and has no callback.
// Data is reliable from client to child only. The other way goes unacknowledged upper data.
//
// Callbacks run on the father's receive thread, and each child reports STOP at most once. Only that thread and the
// father's Stop destroy children. Lock order: a child's slot, its stream, then m_csLock or m_stateLock.
class CKRUDPLink : public CKRUdpBase {
public:
    CKRUDPLink();

    BOOL Start(void* pParam) override;
    BOOL Stop() override;
    BOOL Bind(const KRUDP_SOCK_ADDR* pstSockAddr) override;
    BOOL ConnectRemote(const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut) override;
    BOOL Listen(void* pUserData, KRUDP_RECV_CB fnRecvCB) override;

    // 0, or -1 when a send fails. A father sends one for each child; a client repeats its own for up to 80 ms.
    int SendFin() override;

    int SendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut) override;
    BOOL SetSockBuffSize(int iSndBuffSize, int iRcvBuffSize) override;
    int SetAcceptIndex(int iIndex) override;
    int GetFatherLink() override { return m_dwFatherLink; }

    // A client's upper data. It holds one payload and drops those that come before it is taken; a buffer that is too
    // small loses it.
    int RecvFrom(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut) override;

    ZRT_SOCKET GetSocket() override { return m_Socket; }

    // Marks the child, which the father's next sweep destroys.
    BOOL DeleteAcceptHandle(int iChildHandle) override;

private:
    // An entry is a child's handle, -1 when free, or -2 - handle for a child that is marked.
    using ChildTable = std::array<int, 128>;

    // What a SYN says of its sender.
    struct CLIENT {
        CPeerAddress address;
        WORD wLinkId;
        DWORD dwRecognizeCode;
        DWORD dwWindow;
    };

    bool IsClient() const { return m_enumMode == ENUM_KRUDP_MODE_CLIENT; }
    CPeerAddress Peer() const;
    void SetRemoteIP(const CPeerAddress& address);
    WORD RemoteLink() const { return static_cast<WORD>(m_dwRemoteLink); }

    BOOL FartherStart(int iAf);
    BOOL NewKRStream();
    void ReleaseLink();
    bool StartRecvThread();

    void RecvThread();
    int RecvData(char* pBuffer, ZRT_ADDR_T* pFrom);
    void Dispatch(std::string_view packet, const CPeerAddress& source);
    void DoFin(std::string_view packet);
    void ParseFinRet(std::string_view packet);
    void StopStreams();
    void ReportStop();
    void CallBackUpper(std::string_view data, DWORD dwMsgType);
    static int RecvDataCallback(std::string_view data, DWORD dwMsgType, void* pParam);

    // pFailureLine is the log line of a failed send: it takes the handle, the socket, the address, the port and the
    // system's error.
    bool SendToPeer(std::string_view packet, const char* pFailureLine);
    int SendUpperData(const BYTE* pBuf, int iBufLen);

    // The client's side, in KRUDPLinkClient.cpp.
    void ClientDispatch(const KRUDP_LINK_HEAD& head, std::string_view packet, const CPeerAddress& source);
    void ParseAck(std::string_view packet);
    void ParseSynRet(std::string_view packet);
    void ParseUpperData(std::string_view packet);
    int RecvFromUpperData(BYTE* pBuf, int iBufCount);
    void ClientDoKeepAlive();
    int ClientSendFin();

    // The father's and the children's side, in KRUDPLinkServer.cpp.
    void FatherDispatch(const KRUDP_LINK_HEAD& head, std::string_view packet, const CPeerAddress& source);
    void ChildDispatch(BYTE byCommand, std::string_view packet);
    void ParseNewLink(const CLIENT& client);
    bool AnswerOrReplace(const CLIENT& client);
    bool CheckSameRemote(DWORD dwRecognizeCode) const;
    bool AddHandle(int iKRUDPHandle);
    bool InitChild(int iKRUDPHandle, const CLIENT& client);
    void SetUp(const CKRUDPLink& father, const CLIENT& client);
    void SetRecvDataCallback(KRUDP_RECV_CB fnRecvCB, void* pUserData);
    bool CheckKRStreamInit();
    void SendInitAck(WORD wClientLink);
    ChildTable Children();
    void DeleteHandle(int iKRUDPHandle);
    void DestroyChild(int iKRUDPHandle);
    void DestroyChildren();
    void CheckDoKeepLive();
    bool ServerDoKeepAlive();
    int FatherSendFin();
    int ChildSendFin();

    // Fixed by Start, and for a child by SetUp.
    int m_enumMode = ENUM_KRUDP_MODE_SERVER;
    int m_dwFatherLink = SDK_INVALID_ID;
    COwnedSocket m_ownSocket;  // none for a child
    ZRT_SOCKET m_Socket = ZRT_INVALID_SOCKET;
    std::unique_ptr<CKRUDPStream> m_poKRStream;
    std::unique_ptr<CKRClientStream> m_poKRClientStream;

    // Fixed before the receive thread starts.
    KRUDP_RECV_CB m_fnRecvCB = nullptr;
    void* m_pUserData = nullptr;

    std::atomic<int> m_iKRUDPHandle{SDK_INVALID_ID};
    std::atomic<int> m_dwRemoteLink{SDK_INVALID_ID};
    std::atomic<DWORD> m_dwRecognizeCode{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bClosing{false};  // no more keep-alive checks
    std::atomic<bool> m_bBroken{false};
    std::atomic<bool> m_bFinRetReceived{false};
    std::atomic<bool> m_bStopReported{false};
    CSilenceClock m_silence;

    CRuntimeMutex m_csLock;  // m_aLinkHandle, and starting the thread
    ChildTable m_aLinkHandle;

    mutable std::mutex m_stateLock;  // the two below
    CPeerAddress m_peer;
    CFixedPacket<kLinkMaxUpperData> m_upperData;
    CCoreSignal m_SemSignal;  // posted while m_upperData is full

    CJoiningThread m_hRecvThread;
};

}  // namespace Ostrel
