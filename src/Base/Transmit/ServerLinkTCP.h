#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "quarn/types.h"
#include "runtime/JoiningThread.h"
#include "src/Base/Transmit/ServerLinkBase.h"

namespace Ostrel {

class CServerLinkMgr;
class CTcpConnection;

// A listening TCP socket. Its own thread accepts, and each connection becomes one work item (CTcpConnection) on the
// factory's pool. A connection that the server link reads keeps its pool thread, and its accept slot until the user
// releases that; in accept-only mode every connection is said to have slot 0.
class CServerLinkTCP : public CServerLinkBase {
public:
    static constexpr int kAcceptSlots = 20480;

    // The work routine of the factory's pool. pParam is its CAcceptQueue.
    static void TCPLinkProc(void* pParam);

    ~CServerLinkTCP() override;

    BOOL Start(void* pParam) override;
    BOOL Stop() override;
    int SendData(const SERVER_LINK_SEND* pSend) override;
    BOOL StartSever() override;
    int SetInfo(int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen) override;
    BOOL OpenLink() override;
    BOOL CreateSocket() override;
    BOOL EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult) override;

    BOOL ExitRecvThread(int iIndex) { return DelAcceptIndex(iIndex); }

private:
    friend class CTcpConnection;

    struct SAcceptSlot {
        bool bTaken;  // until the user releases it
        bool bBusy;   // until its work item ends
    };

    bool IsAcceptOnly() const { return m_byManagerMode == 1; }

    void ListenProcess();
    void PauseBeforeAccept(DWORD dwQueueLimit);
    bool Dispatch(ZRT_SOCKET socket);  // false when the socket is still the caller's
    void StopSever();
    void WaitAcceptExit();

    // Counts a work item, which EndWork has to end; -1 when every slot is in use.
    int GetAcceptIndex();
    BOOL DelAcceptIndex(int iIndex);

    // False when the server link is stopping.
    bool BeginWork(CTcpConnection* pConnection);
    bool KeepsReading(int iIndex);

    // The server link may be gone as soon as this returns.
    void EndWork(CTcpConnection* pConnection, int iIndex);
    void CancelWork(int iIndex);  // for one that never began

    CJoiningThread m_listenThread;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_iAcceptWait{0};
    std::atomic<DWORD> m_dwWaiting{0};  // connections that wait for a pool thread

    // Fixed before the listen thread starts.
    CServerLinkMgr* m_pManager = nullptr;
    DWORD m_dwSendMult = 0;
    DWORD m_dwRecvMult = 0;
    bool m_bCheckHead = true;

    std::mutex m_mutex;  // guards the rest; taken before a connection's socket lock
    std::condition_variable m_workEnded;
    int m_iWorkItems = 0;
    std::vector<CTcpConnection*> m_running;
    int m_iCursor = 0;
    std::array<SAcceptSlot, kAcceptSlots> m_slots{};
};

}  // namespace Ostrel
