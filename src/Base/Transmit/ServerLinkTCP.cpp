#include "src/Base/Transmit/ServerLinkTCP.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "runtime/Clock.h"
#include "runtime/OwnedSocket.h"
#include "src/Base/GlobalCtrl/CoreGlobalCtrlBase.h"
#include "src/Base/Transmit/ServerLinkMgr.h"
#include "src/Base/Transmit/TcpConnection.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Utils.h"

namespace Ostrel {

namespace {

constexpr int kBacklog = 0x7FFFFFF;
constexpr DWORD kSendTimeout = 5000;
constexpr DWORD kPollInterval = 5;
constexpr DWORD kRateWindow = 5000;

}  // namespace

CServerLinkTCP::~CServerLinkTCP()
{
    if (m_listenThread.Joinable()) {
        StopSever();
        WaitAcceptExit();
    }
}

BOOL CServerLinkTCP::Start(void* pParam)
{
    if (!pParam) {
        LogError("[%d]CServerLinkTCP::Start, pCond == NULL", GetIndex());
        Utils_Assert();
        return FALSE;
    }
    m_bCheckHead = static_cast<const SERVER_LINK_COND*>(pParam)->bCheckHead != FALSE;
    const BOOL bRet = CServerLinkBase::Start(pParam);
    LogTagged(kLogTagLink, "[%d]CServerLinkTCP::Start, bRet[%d], Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]",
              GetIndex(), bRet, m_szIP, m_wPort, m_iAf, m_byManagerMode);
    return bRet;
}

BOOL CServerLinkTCP::CreateSocket()
{
    m_socket.Attach(ZRT_CreateSocket(m_iAf, ZRT_SOCK_STREAM, ZRT_IPPROTO_TCP));
    if (!m_socket.IsOpen()) {
        return Fail(kErrCreateSocket,
                    "[%d]CServerLinkTCP::CreateSocket, ZRT_CreateSocket Failed, Addr[%s:%d], m_iAf[%d], syserror[%d]",
                    GetIndex(), m_szIP, m_wPort, m_iAf, ZRT_GetSystemLastError());
    }
    LogTagged(kLogTagLink,
              "[%d]CServerLinkTCP::CreateSocket, SUCC, m_socket[%d], Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]",
              GetIndex(), m_socket.Get(), m_szIP, m_wPort, m_iAf, m_byManagerMode);
    return TRUE;
}

BOOL CServerLinkTCP::OpenLink()
{
    if (!CreateSocket()) {
        LogError("[%d]CServerLinkTCP::OpenLink, CreateSocket Failed", GetIndex());
        return FALSE;
    }
    const ZRT_SOCKET socket = m_socket.Get();
    ZRT_SetReuseAddr(socket, TRUE);
    ZRT_ADDR_T address = {};
    if (!GetLocalAddress(&address)) {
        LogError("[%d]CServerLinkTCP::OpenLink, GetLocalAddress Failed", GetIndex());
    } else if (ZRT_Bind(socket, &address) != 0) {
        Fail(kErrBind, "[%d]CServerLinkTCP::OpenLink, ZRT_Bind Failed, syserror[%d]", GetIndex(),
             ZRT_GetSystemLastError());
    } else if (ZRT_Listen(socket, kBacklog) != 0) {
        Fail(kErrListen, "[%d]CServerLinkTCP::OpenLink, ZRT_Listen Failed, syserror[%d]", GetIndex(),
             ZRT_GetSystemLastError());
    } else {
        LogTagged(kLogTagLink,
                  "[%d]CServerLinkTCP::OpenLink, SUCC, m_socket[%d], Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]",
                  GetIndex(), socket, m_szIP, m_wPort, m_iAf, m_byManagerMode);
        return TRUE;
    }
    CloseLink();
    return FALSE;
}

BOOL CServerLinkTCP::EnlargeBufferSize(DWORD dwSendMult, DWORD dwRecvMult)
{
    m_dwSendMult = dwSendMult;
    m_dwRecvMult = dwRecvMult;
    return TRUE;
}

BOOL CServerLinkTCP::StartSever()
{
    if (m_listenThread.Joinable()) {
        LogError("[%d]CServerLinkTCP::StartSever, Already Start, m_hListenThread[%d]", GetIndex(),
                 LogPtr(&m_listenThread));
        return FALSE;
    }
    m_pManager = GetCoreGlobalCtrl()->GetServerLinkMgr();
    if (!m_pManager || !m_pManager->GetThreadPoolHandle()) {
        return Fail(kErrResource, "[%d]CServerLinkTCP::ListenProcess, GetThreadPoolHandle Failed", GetIndex());
    }
    try {
        // No more work items run at once than the pool has threads, so they never have to allocate.
        m_running.reserve(m_pManager->GetThreadNum());
    } catch (const std::bad_alloc&) {
        return Fail(kErrResource);
    }
    if (!m_listenThread.Start([this] { ListenProcess(); })) {
        return Fail(kErrResource, "[%d]CServerLinkTCP::StartSever, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                    ZRT_GetSystemLastError());
    }
    LogTagged(kLogTagLink, "[%d]CServerLinkTCP::StartSever, SUCC, m_hListenThread[%d]", GetIndex(),
              LogPtr(&m_listenThread));
    return TRUE;
}

void CServerLinkTCP::ListenProcess()
{
    const CSharedSocket::CUse listener(m_socket, CSharedSocket::kReceive);
    DWORD dwAcceptCount = 0;
    DWORD dwWindowStart = ZRT_GetTimeTick();
    while (listener && !m_bStop) {
        PauseBeforeAccept(m_pManager->GetThreadNum());
        COwnedSocket accepted(ZRT_Accept(listener.Get(), nullptr, ZRT_INFINITE));
        if (m_bStop) {
            return;
        }
        if (!accepted) {
            ZRT_Sleep(kPollInterval);
            continue;
        }

        ++dwAcceptCount;
        if (const DWORD dwElapsed = ZRT_GetTimeTick() - dwWindowStart; dwElapsed >= kRateWindow) {
            LogError("[%d]CServerLinkTCP::ListenProcess, Accept Rate[%d]/s, dwAcceptCount[%d]", GetIndex(),
                     static_cast<DWORD>(uint64_t{dwAcceptCount} * 1000 / dwElapsed), dwAcceptCount);
            dwAcceptCount = 0;
            dwWindowStart += dwElapsed;
        }
        if (Dispatch(accepted.Get())) {
            accepted.Release();
        }
    }
}

void CServerLinkTCP::PauseBeforeAccept(DWORD dwQueueLimit)
{
    if (const int iWait = m_iAcceptWait; iWait > 0) {
        const DWORD dwStart = ZRT_GetTimeTick();
        while (!m_bStop && ZRT_GetTimeTick() - dwStart < static_cast<DWORD>(iWait)) {
            ZRT_Sleep(kPollInterval);
        }
        m_iAcceptWait = 0;
        LogError("[%d]CServerLinkTCP::ListenProcess, Sleep[%d]", GetIndex(), iWait);
    }
    while (!m_bStop && m_dwWaiting > dwQueueLimit) {
        ZRT_Sleep(kPollInterval);
    }
}

bool CServerLinkTCP::Dispatch(ZRT_SOCKET socket)
{
    if (!SetBuffSize(socket, m_dwSendMult, m_dwRecvMult)) {
        LogError(
            "[%d]CServerLinkTCP::ListenProcess, SetBuffSize Failed, sockAccept[%d], dwSendMult[%d], dwRecvMult[%d], ZRT_CloseSocket[%d]",
            GetIndex(), socket, m_dwSendMult, m_dwRecvMult, socket);
        return false;
    }
    const int iIndex = GetAcceptIndex();
    if (iIndex != SDK_INVALID_ID) {
        LogDebug("[%d]CServerLinkTCP::ListenProcess, ZRT_Accept, socket[%d], iLinkIndex[%d]", GetIndex(), socket,
                 iIndex);
        ++m_dwWaiting;
        if (m_pManager->AcceptQueue().Post(m_pManager->GetThreadPoolHandle(), {this, iIndex, socket})) {
            return true;
        }
        CancelWork(iIndex);
    }
    LogError("[%d]CServerLinkTCP::ListenProcess, ZRT_ThreadPoolFlex_Work failed, syserror[%d], ZRT_CloseSocket[%d]",
             GetIndex(), ZRT_GetSystemLastError(), socket);
    return false;
}

void CServerLinkTCP::TCPLinkProc(void* pParam)
{
    if (!pParam) {
        return LogDebug("CServerLinkTCP::TCPLinkProc, NULL == Param");
    }
    const auto record = static_cast<CAcceptQueue*>(pParam)->Take();
    if (!record) {
        return LogDebug("CServerLinkTCP::TCPLinkProc, NULL == pServer");
    }
    --record->pServer->m_dwWaiting;
    CTcpConnection(*record).Run();
}

int CServerLinkTCP::GetAcceptIndex()
{
    const std::lock_guard lock(m_mutex);
    if (IsAcceptOnly()) {
        ++m_iWorkItems;
        return 0;
    }
    for (int i = 0; i < kAcceptSlots; ++i) {
        const int iIndex = (m_iCursor + i) % kAcceptSlots;
        if (!m_slots[iIndex].bTaken && !m_slots[iIndex].bBusy) {
            m_slots[iIndex] = {true, true};
            m_iCursor = (m_iCursor + 1) % kAcceptSlots;
            ++m_iWorkItems;
            return iIndex;
        }
    }
    return SDK_INVALID_ID;
}

BOOL CServerLinkTCP::DelAcceptIndex(int iIndex)
{
    if (iIndex < 0 || iIndex >= kAcceptSlots) {
        return Fail(kErrParameter, "[%d]CServerLinkTCP::DelAcceptIndex, Invalid index[%d]", GetIndex(), iIndex);
    }
    const std::lock_guard lock(m_mutex);
    m_slots[iIndex].bTaken = false;
    return TRUE;
}

bool CServerLinkTCP::BeginWork(CTcpConnection* pConnection)
{
    const std::lock_guard lock(m_mutex);
    m_running.push_back(pConnection);
    return !m_bStop;
}

bool CServerLinkTCP::KeepsReading(int iIndex)
{
    const std::lock_guard lock(m_mutex);
    return !m_bStop && m_slots[iIndex].bTaken;
}

void CServerLinkTCP::EndWork(CTcpConnection* pConnection, int iIndex)
{
    const std::lock_guard lock(m_mutex);
    m_running.erase(std::remove(m_running.begin(), m_running.end(), pConnection), m_running.end());
    m_slots[iIndex].bBusy = false;
    --m_iWorkItems;
    m_workEnded.notify_all();
}

void CServerLinkTCP::CancelWork(int iIndex)
{
    --m_dwWaiting;
    DelAcceptIndex(iIndex);
    EndWork(nullptr, iIndex);
}

int CServerLinkTCP::SendData(const SERVER_LINK_SEND* pSend)
{
    if (!m_socket.IsOpen() || pSend->socket == ZRT_INVALID_SOCKET) {
        return FailHandle(kErrParameter, "[%d]CServerLinkTCP::SendData, Invalid Socket, m_socket[%d], acceptSock[%d]",
                          GetIndex(), m_socket.Get(), pSend->socket);
    }
    const int iLen = static_cast<int>(std::min<DWORD>(pSend->dwDataLen, INT_MAX));
    const int iSent = ZRT_Sendn(pSend->socket, pSend->pData, iLen, kSendTimeout);
    if (iSent < iLen && ZRT_GetSystemLastError() != ZRT_ETIMEDOUT) {
        return FailHandle(kErrSend,
                          "[%d]CServerLinkTCP::SendData, ZRT_Sendn Failed, acceptSock[%d], dwSendLen[%d], syserror[%d]",
                          GetIndex(), pSend->socket, pSend->dwDataLen, ZRT_GetSystemLastError());
    }
    return iSent;
}

int CServerLinkTCP::SetInfo(int iAcceptHandle, DWORD dwCommand, void* pBuf, DWORD dwLen)
{
    int iWait = 0;
    if (dwCommand != SERVER_LINK_SET_ACCEPT_WAIT || !pBuf || dwLen != sizeof(iWait)) {
        return CServerLinkBase::SetInfo(iAcceptHandle, dwCommand, pBuf, dwLen);
    }
    std::memcpy(&iWait, pBuf, sizeof(iWait));
    m_iAcceptWait = iWait;
    return 0;
}

BOOL CServerLinkTCP::Stop()
{
    LogError("[%d]CServerLinkTCP::Stop, Addr[%s:%d], m_iAf[%d], m_byManagerMode[%d]", GetIndex(), m_szIP, m_wPort,
             m_iAf, m_byManagerMode);
    StopSever();
    WaitAcceptExit();
    return CServerLinkBase::Stop();
}

void CServerLinkTCP::StopSever()
{
    LogError("[%d]CServerLinkTCP::StopSever, m_hListenThread[%d]", GetIndex(), LogPtr(&m_listenThread));
    m_bStop = true;
    DestorySocket();
    m_listenThread.Join();
}

void CServerLinkTCP::WaitAcceptExit()
{
    // The pool may be full of other server links' connections, and never get to these.
    while (const auto record = m_pManager ? m_pManager->AcceptQueue().Take(this) : std::nullopt) {
        ZRT_CloseSocket(record->socket);
        CancelWork(record->iLinkIndex);
    }
    if (CTcpConnection* pOwn = CTcpConnection::OnThisThread()) {
        pOwn->LeaveIfOf(this);
    }

    std::unique_lock lock(m_mutex);
    for (CTcpConnection* pConnection : m_running) {
        pConnection->Interrupt();
    }
    m_workEnded.wait(lock, [this] { return m_iWorkItems == 0; });
}

}  // namespace Ostrel
