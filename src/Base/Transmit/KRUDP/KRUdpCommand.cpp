/*
 * Runs one UDP socket as an endpoint that carries reliable sessions beside plain datagrams. The
 * receiving thread, or a thread inside RecvFrom while the table's first entry is empty, reads a
 * datagram; dispatch then either creates and answers a session for an INIT or feeds the session
 * that the packet names. Sessions live in the link manager and the table here holds just their
 * handles, so a handle has to be looked up again under a CRWGuard before use, and may be stale by
 * then. Readable units become entries in a ring that the delivery thread empties into the
 * callback; without a callback they wake a reader instead. The send threads share the table in
 * stripes, and the receiving thread also does the periodic check that reports broken sessions.
 */
#include "src/Base/Transmit/KRUDP/KRUdpCommand.h"

#include <algorithm>
#include <utility>

#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

// Milliseconds between two passes of a send thread, so an overdue unit can wait about this long
// before SendProc looks at it again.
constexpr DWORD kSendPeriod = 80;
// The longest that the delivery thread sleeps on an empty ring before it looks at m_bStop again.
// New entries post the signal and end the sleep early.
constexpr DWORD kDeliveryWait = 100;
// A receive that fails may return at once, so without this pause a lasting socket error would keep
// the receiving thread spinning.
constexpr DWORD kRecvErrorPause = 10;

}  // namespace

// Calls visit for the sessions in entries iFirst, iFirst + iStep and so on: with 2 and 4 it looks
// at entries 2, 6 and 10. The table is read without m_csLinkLock, so a handle may have been closed
// or its slot reused since; ChildOf then gives null and the entry is passed over. The guard is
// held during visit, which therefore must not destroy the session.
template <typename Visit>
void CKRUdpCommand::ForEachSession(Visit visit, int iFirst, int iStep)
{
    for (int iIndex = iFirst; iIndex < m_iTableEnd; iIndex += iStep) {
        const int iKRUDPHandle = m_aiKRUDPHandle[iIndex];
        if (iKRUDPHandle == SDK_INVALID_ID) {
            continue;
        }
        const CRWGuard guard(iKRUDPHandle);
        if (CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex())) {
            visit(*pSession, iIndex);
        }
    }
}

CKRUdpCommand::CKRUdpCommand()
{
    // SDK_INVALID_ID marks a free entry: AddHandle searches for it and the loops over the table
    // skip it.
    std::fill(m_aiKRUDPHandle.begin(), m_aiKRUDPHandle.end(), SDK_INVALID_ID);
}

CKRUdpCommand::~CKRUdpCommand()
{
    // The threads use this object's members, so they have to be joined before the members go. The
    // qualified call names the Stop that runs, since a virtual call from a destructor would not
    // reach a derived class either.
    if (!m_bStop) {
        CKRUdpCommand::Stop();
    }
}

// On failure the steps already done are left as they are. The locks and the signal are checked
// before pParam is read, so a null parameter is reported only when they are in order.
BOOL CKRUdpCommand::Start(void* pParam)
{
    if (!m_csLock.IsValid()) {
        LogError("[%d]CKRUdpCommand::Start, ZRT_MutexCreate m_csLock Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    if (!m_csLinkLock.IsValid()) {
        LogError("[%d]CKRUdpCommand::Start, ZRT_MutexCreate m_csLinkLock Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    if (!m_signal.Create()) {
        return FALSE;
    }
    const auto* pCond = static_cast<const KRUDP_LINK_NEW*>(pParam);
    if (!pCond) {
        LogError("[%d]CKRUdpCommand::Start, pstKRUdpLinkNew == NULL", GetIndex());
        return FALSE;
    }
    m_iAf = pCond->iAf;
    if (m_oKRSocket.CreateSocket(m_iAf) != 0 || m_oKRSocket.SetNoBlock(TRUE) != 0) {
        LogError("[%d]CKRUdpCommand::Start, CreateSocket Failed", GetIndex());
        return FALSE;
    }
    m_enumMode = pCond->enumMode;
    // A client gets one entry, so its session can only be in entry 0, which is where
    // ConnectRemote, SendTo and RecvFrom look for it.
    m_iCapacity = IsClient() ? 1 : kKRUDPMaxHandles;
    return TRUE;
}

// The order matters. Threads that wait inside a session are let go first, then the threads are
// joined, and only then are the sessions destroyed that those threads were using. The socket is
// closed last, because the sessions were attached to it.
BOOL CKRUdpCommand::Stop()
{
    LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::Stop, in", GetIndex());
    // Set before any session is broken: CheckDoKeepLive looks at a session first and at this flag
    // second, so a session that Stop broke is not reported to the callback as lost.
    m_bStop = true;
    ForEachSession([](CKRUdp& session, int) { session.Break(); });  // a callback may be waiting to send
    // Wakes the delivery thread if it sleeps on an empty ring, so that its join need not wait out
    // kDeliveryWait.
    m_signal.Post();
    StopRecvThread();
    JoinThread(m_hDataTransThread);
    for (CJoiningThread& thread : m_sendThreads) {
        JoinThread(thread);
    }
    for (int iIndex = 0; iIndex < m_iTableEnd; ++iIndex) {
        // The exchange empties the entry before Destroy, for the reason given at DestroySession,
        // and the count drops only for an entry that held a handle.
        if (const int iKRUDPHandle = m_aiKRUDPHandle[iIndex].exchange(SDK_INVALID_ID); iKRUDPHandle != SDK_INVALID_ID) {
            --m_dwLinkCount;
            GetKRUDPLinkMgr()->Destroy(iKRUDPHandle);
        }
    }
    m_oKRSocket.CloseSocket();
    LogDebug("[%d]CKRUdpCommand::Stop, out", GetIndex());
    return TRUE;
}

BOOL CKRUdpCommand::Bind(const KRUDP_SOCK_ADDR* pstSockAddr)
{
    if (!pstSockAddr) {
        return FALSE;
    }
    const CPeerAddress local(*pstSockAddr);
    if (m_oKRSocket.Bind(local.Addr()) != 0) {
        LogError("[%d]CKRUdpCommand::Bind, Bind Failed", GetIndex());
        LogError("[%d]CKRUdpCommand::Bind, Bind Failed, Addr[%s:%d]", GetIndex(), local.Ip(), local.Port());
        return FALSE;
    }
    return TRUE;
}

BOOL CKRUdpCommand::SetSockBuffSize(int iSndBuffSize, int iRcvBuffSize)
{
    return m_oKRSocket.SetBuffSize(iSndBuffSize, iRcvBuffSize);
}

BOOL CKRUdpCommand::GetSockBuffSize(int* piSndBuffSize, int* piRcvBuffSize)
{
    return m_oKRSocket.GetBuffSize(piSndBuffSize, piRcvBuffSize) == 0;
}

// Threads

BOOL CKRUdpCommand::Listen(void* pUserData, KRUDP_RECV_CB fnRecvCB)
{
    // Held across both starts, which take it again on this same thread, so m_threadLock has to be
    // a recursive lock.
    std::unique_lock lock(m_threadLock);
    // Refused while either thread runs. That includes a client that has connected, since
    // CreateKRObj starts the receiving thread, and an endpoint that was given its callback by
    // SetRecvFun.
    if (!fnRecvCB || m_hThread.Joinable() || m_hDataTransThread.Joinable()) {
        LogError("[%d]CKRUdpCommand::Listen, Invalid Param, m_hThread[%d], fnRecvCB[0x%X], m_hDataTransThread[%d]",
                 GetIndex(), m_hThread.Joinable(), LogPtr(fnRecvCB), m_hDataTransThread.Joinable());
        return FALSE;
    }
    // Set before the threads start, so that the first datagram already finds the callback.
    m_callback.Set(fnRecvCB, pUserData);
    if (!StartRecvThread()) {
        LogError("[%d]CKRUdpCommand::Listen, ZRT_Thread_Create KRUDP_Recv_Data_Proc Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
    } else if (!StartDataTransThread()) {
        LogError("[%d]CKRUdpCommand::Listen, ZRT_Thread_Create DataTransThread Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
    } else {
        LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::Listen, SUCC, m_wPort[%d]", GetIndex(),
                  m_oKRSocket.GetLocalPort());
        return TRUE;
    }
    // The receiving thread may be creating a session and need m_threadLock for that, so joining it
    // with the lock held could wait forever. The callback is cleared after the join, when that
    // thread can no longer call it.
    lock.unlock();
    StopRecvThread();
    m_callback.Set(nullptr, nullptr);
    return FALSE;
}

// Unlike Listen, this may be called while the threads run. It starts only the delivery thread; the
// receiving thread comes with the first session. Messages that arrived before there was a callback
// are picked up by CheckSession at its next round. A failed start is logged but not returned.
void CKRUdpCommand::SetRecvFun(KRUDP_RECV_CB fnRecvCB, void* pUserData)
{
    m_callback.Set(fnRecvCB, pUserData);
    if (!StartDataTransThread()) {
        LogError("[%d]CKRUdpCommand::CreateDataTransThread, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
    }
}

// A running thread counts as success, so CreateKRObj can call this for each new session, even from
// the receiving thread itself. During a join Joinable is already false, because JoinThread has
// moved the thread out of m_hThread; the two flags are what prevent a second thread then.
bool CKRUdpCommand::StartRecvThread()
{
    const std::lock_guard lock(m_threadLock);
    if (m_hThread.Joinable()) {
        return true;
    }
    // While the flag is set an earlier thread is being joined, and this may be that very thread.
    return !m_bStop && !m_bStopRecv && m_hThread.Start([this] { KRUDP_Recv_Data_Proc(); });
}

// The loop sees the flag once it has finished its current datagram or receive wait. The flag is
// cleared after the join so that a later connection can start a new thread.
void CKRUdpCommand::StopRecvThread()
{
    m_bStopRecv = true;
    JoinThread(m_hThread);
    m_bStopRecv = false;
}

bool CKRUdpCommand::StartDataTransThread()
{
    const std::lock_guard lock(m_threadLock);
    return m_hDataTransThread.Joinable() || m_hDataTransThread.Start([this] { DataTransThread(); });
}

// Makes sure that the thread which serves this table entry runs. Entries 0 and kSendThreads both
// fall to stripe 0, matching the step that SendThread passes to ForEachSession. A thread starts
// with the first session of its stripe and then stays until Stop, even if the stripe becomes
// empty.
int CKRUdpCommand::CreateSendThread(int iIndex)
{
    const int iStripe = iIndex % kSendThreads;
    CJoiningThread& thread = m_sendThreads[iStripe];
    const std::lock_guard lock(m_threadLock);
    if (!thread.Joinable() && !thread.Start([this, iStripe] { SendThread(iStripe); })) {
        LogError("[%d]CKRUdpCommand::CreateSendThread, KRUDP_Thread_Create Failed, syserror[%d], dwIndex[%d]",
                 GetIndex(), ZRT_GetSystemLastError(), iIndex);
        return -1;
    }
    return 0;
}

// Waits outside the lock, which the thread may need on its way out.
void CKRUdpCommand::JoinThread(CJoiningThread& thread)
{
    std::unique_lock lock(m_threadLock);
    // Moving the thread out under the lock leaves the member empty, so of two callers only one
    // gets the running thread to join.
    CJoiningThread ending = std::move(thread);
    lock.unlock();
    ending.Join();
}

void CKRUdpCommand::SendThread(int iStripe)
{
    while (!m_bStop) {
        ForEachSession([](CKRUdp& session, int) { session.SendProc(); }, iStripe, kSendThreads);
        ZRT_Sleep(kSendPeriod);
    }
}

void CKRUdpCommand::KRUDP_Recv_Data_Proc()
{
    DWORD dwLastCheck = ZRT_GetTimeTick();
    while (!m_bStopRecv) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32. The check stands before the receive, whose wait is limited, so it also runs
        // when no datagram arrives.
        if (const DWORD dwNow = ZRT_GetTimeTick(); dwNow - dwLastCheck > kKRUDPCheckPeriod) {
            dwLastCheck = dwNow;
            CheckDoKeepLive();
        }
        ZRT_ADDR_T from{};
        const int iSize = m_oKRSocket.RecvData(m_recvBuffer.data(), kKRUDPMaxDatagram, &from, kKRUDPRecvWait);
        if (iSize < 0) {
            ZRT_Sleep(kRecvErrorPause);
        }
        // 0 means that nothing was received within the wait, and the loop goes round to look at
        // the stop flag and the clock.
        if (iSize <= 0) {
            continue;
        }
        const std::string_view datagram = AsBytes(m_recvBuffer.data(), iSize);
        const CPeerAddress source(from);
        // What has no RUDP head is a plain datagram. It goes to the callback at once on this
        // thread, without a session handle and without passing through the ring.
        if (ParseRudpHead(datagram)) {
            ProccessRUDPData(datagram, source);
        } else {
            m_callback.Call(source.MakeRecord(ENUM_R_LINK_STATUS_NEW, ENUM_KRUDP_DATA_PLAIN, SDK_INVALID_ID, datagram));
        }
    }
}

// Dispatch

void CKRUdpCommand::ProccessRUDPData(std::string_view packet, const CPeerAddress& source)
{
    const auto head = ParseRudpHead(packet);
    if (!head) {
        LogError("[%d]CKRUdpCommand::ProccessRUDPData, dwDataLen[%d] < [%d], pData[0x%X], Addr[%s:%d]", GetIndex(),
                 Length(packet), static_cast<int>(kRudpHeadLength), LogPtr(packet.data()), source.Ip(), source.Port());
        return;
    }
    // Packets may come from the receiving thread and from a caller of RecvFrom. This lock gives
    // ManageRecvData the one thread at a time that it requires. CreateKRObj takes it again further
    // down the same call, so it has to be recursive.
    const std::lock_guard lock(m_dispatchLock);
    // INIT is handled before the handle is checked, because its wSessionId is the sender's own
    // session and not a handle on this side.
    if (head->byPacketType == KRUDP_S_INIT_PACKET) {
        ManageInitPacket(*head, packet, source);
    } else if (head->byPacketType > KRUDP_S_INVALID_PACKET) {
        LogError("[%d]CKRUdpCommand::ProccessRUDPData, Invalid byPacketType[%d], dwDataLen[%d], Addr[%s:%d]",
                 GetIndex(), head->byPacketType, Length(packet), source.Ip(), source.Port());
    } else if (!IsKRUDPHandle(head->wSessionId)) {
        LogDebug(
            "[%d]CKRUdpCommand::ProccessRUDPData, Invalid iKRUDPHandle[%d], dwDataLen[%d], byPacketType[%d], Addr[%s:%d]",
            GetIndex(), head->wSessionId, Length(packet), head->byPacketType, source.Ip(), source.Port());
    } else {
        ManageSessionPacket(*head, packet, source);
    }
}

// Finds the session that the packet names and passes the packet on. A server's session must also
// match the source address. DATA that finds no session is answered with INVALID, while other types
// are dropped; as INVALID is not DATA, two endpoints cannot keep answering each other.
void CKRUdpCommand::ManageSessionPacket(const KRUDP_RUDP_HEAD& head, std::string_view packet,
                                        const CPeerAddress& source)
{
    const int iKRUDPHandle = head.wSessionId;
    const bool bData = head.byPacketType == KRUDP_S_DATA_PACKET;
    const CRWGuard guard(iKRUDPHandle);
    CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    if (pSession && (IsClient() || pSession->Peer() == source)) {
        if (!bData || AcceptsData(*pSession, head, packet, source)) {
            FeedSession(*pSession, packet, source);
        }
        return;
    }
    // Logged only if the slot holds some other kind of object. A session that belongs to another
    // endpoint, or one whose address differs, is not logged here.
    if (guard.IsLocked() && !guard.As<CKRUdp>()) {
        LogError(
            "[%d]CKRUdpCommand::ProccessRUDPData, poKRUdp is NULL, iKRUDPHandle[%d], dwDataLen[%d], byPacketType[%d], Addr[%s:%d]",
            GetIndex(), iKRUDPHandle, Length(packet), head.byPacketType, source.Ip(), source.Port());
    }
    if (const int iSize = bData ? SendInvalid(head, packet, source) : 0; iSize < 0) {
        LogError(
            "[%d]CKRUdpCommand::ProccessRUDPData, SendData Failed, iKRUDPHandle[%d], iSize[%d], dwDataLen[%d], byPacketType[%d], Addr[%s:%d]",
            GetIndex(), iKRUDPHandle, iSize, Length(packet), head.byPacketType, source.Ip(), source.Port());
    }
}

// Checks DATA before the session sees it. The recognize code is present only in a head longer than
// kRudpDataHeadLength[1]. A version 1 session therefore takes the shorter head without a code, but
// still compares the code if a longer head brings one. For a version 2 session the shorter head is
// refused.
bool CKRUdpCommand::AcceptsData(const CKRUdp& session, const KRUDP_RUDP_HEAD& head, std::string_view packet,
                                const CPeerAddress& source)
{
    // A shorter head than the agreed one would be a way around the recognize code.
    const bool bLongEnough = session.Version() < 2 || head.byHeadLength >= kRudpDataHeadLength[2];
    const bool bHasCode = head.byHeadLength > kRudpDataHeadLength[1];
    const auto data = ParseRudpDataHead(head, packet);
    if (data && bLongEnough && (!bHasCode || data->dwRecognizeCode == session.RecognizeCode())) {
        return true;
    }
    LogError(
        "[%d]CKRUdpCommand::ProccessRUDPData, CheckSameRemote Failed, dwRecognizeCode[%u], iKRUDPHandle[%d], Addr[%s:%d]",
        GetIndex(), data ? data->dwRecognizeCode : 0, session.GetIndex(), source.Ip(), source.Port());
    // Only DATA that carries a code is answered. A head too short to hold one is dropped after the
    // log entry.
    if (bHasCode && SendInvalid(head, packet, source) < 0) {
        LogError("[%d]CKRUdpCommand::ProccessRUDPData, SendData Failed, iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(),
                 session.GetIndex(), source.Ip(), source.Port());
    }
    return false;
}

void CKRUdpCommand::FeedSession(CKRUdp& session, std::string_view packet, const CPeerAddress& source)
{
    if (session.IsFin()) {
        LogDebug("[%d]CKRUdpCommand::ProccessRUDPData, m_bFin is TRUE, dwDataLen[%d], Addr[%s:%d]", GetIndex(),
                 Length(packet), source.Ip(), source.Port());
        return;
    }
    // Stays 0 unless the packet made units readable. A failure is logged but does not end the
    // method, so units that were counted are still announced.
    DWORD dwDataNum = 0;
    if (session.ManageRecvData(packet, &dwDataNum) != 0) {
        LogError(
            "[%d]CKRUdpCommand::ProccessRUDPData, ManageRecvData Failed, iKRUDPHandle[%d], dwDataLen[%d], iDataNum[%d], Addr[%s:%d]",
            GetIndex(), session.GetIndex(), Length(packet), dwDataNum, source.Ip(), source.Port());
    }
    if (dwDataNum == 0) {
        return;
    }
    // With a callback, each readable unit becomes a ring entry for the delivery thread. Without
    // one, the signal wakes a thread that is waiting in RecvFrom.
    if (m_callback.IsSet()) {
        StoreRecvData(session.GetIndex(), static_cast<int>(dwDataNum));
    } else {
        session.SignalCond();
    }
}

// The bytes sent, which are 0 for DATA that is malformed or names no sender, or -1.
int CKRUdpCommand::SendInvalid(const KRUDP_RUDP_HEAD& head, std::string_view packet, const CPeerAddress& source)
{
    const auto data = ParseRudpDataHead(head, packet);
    // When there is nothing to pack, the result is 0 and not -1, so the callers, which test for a
    // negative size, do not log a send failure.
    const auto invalid = data ? PackRudpInvalid(head, *data) : std::nullopt;
    return invalid ? m_oKRSocket.SendDataTo(invalid->View().data(), Length(invalid->View()), source) : 0;
}

// Sessions

void CKRUdpCommand::ManageInitPacket(const KRUDP_RUDP_HEAD& head, std::string_view packet, const CPeerAddress& source)
{
    // At a client, anybody's INIT could take the place of its one session.
    if (IsClient() || !m_initFilter.PassesRateLimit(ZRT_GetTimeTick())) {
        return;
    }
    // In an INIT, the head's top bits carry the peer's version and its number field carries the
    // recognize code.
    const RUDP_PEER peer{source, head.wSessionId, head.byTopBits, head.dwNumber};
    // A repeated INIT creates nothing. It is only answered again, and SendInitAck sends that
    // answer just if the session at this address is open and has the same code.
    if (!SynFloodContrl(packet)) {
        SendInitAck(FindKRUdpId(source), peer.dwRecognizeCode);  // the first answer may have been lost
        return;
    }
    LogTagged(
        kLogTagReliableUdp,
        "[%d]CKRUdpCommand::ProccessRUDPData, KRUDP_S_INIT_PACKET, m_wRemoteSessionId[%d], m_dwRecognizeCode[%u], m_byRemoteVersion[%d], Addr[%s:%d]",
        GetIndex(), peer.wSessionId, peer.dwRecognizeCode, peer.byVersion, source.Ip(), source.Port());
    const int iKRUDPHandle = CreateKRObj(peer);
    if (iKRUDPHandle == SDK_INVALID_ID) {
        LogError("[%d]CKRUdpCommand::ManageInitPacket, CreateKRObj Failed, Addr[%s:%d]", GetIndex(), source.Ip(),
                 source.Port());
        return;
    }
    SendInitAck(iKRUDPHandle, peer.dwRecognizeCode);
}

// Whether this INIT is seen for the first time.
bool CKRUdpCommand::SynFloodContrl(std::string_view packet)
{
    // The call also remembers an INIT that it does not know, so a second call with the same packet
    // gives the opposite answer. A result of 0 or more is the place of the earlier copy.
    const int iIndex = m_initFilter.FindOrRemember(packet);
    if (iIndex >= 0) {
        LogDebug("[%d]CKRUdpCommand::SynFloodContrl, iIndex[%d], pSynData[0x%X], dwLength[%d]", GetIndex(), iIndex,
                 LogPtr(packet.data()), Length(packet));
    }
    return iIndex < 0;
}

// Looks the session up again, since the handle comes without a guard. The code must match because
// the handle may have been found by address alone: a late copy of an INIT with code 7 gets no
// answer from a session that now has code 9.
void CKRUdpCommand::SendInitAck(int iKRUDPHandle, DWORD dwRecognizeCode)
{
    const CRWGuard guard(iKRUDPHandle);
    CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    if (pSession && pSession->IsOpen() && pSession->RecognizeCode() == dwRecognizeCode) {
        pSession->SendInitAckData();
    }
}

// The walk cannot be cut short, so the test of iFound keeps the first match. The guard has ended
// when the handle is returned, and the caller has to take its own.
int CKRUdpCommand::FindKRUdpId(const CPeerAddress& address)
{
    int iFound = SDK_INVALID_ID;
    ForEachSession([&](CKRUdp& session, int) {
        if (iFound == SDK_INVALID_ID && session.Peer() == address) {
            iFound = session.GetIndex();
        }
    });
    if (iFound == SDK_INVALID_ID) {
        LogDebug("[%d]CKRUdpCommand::FindKRUdpId, Failed, Addr[%s:%d]", GetIndex(), address.Ip(), address.Port());
    }
    return iFound;
}

// Tells a repeated request from a new connection at the same address: an equal code means the same
// connection, a different one that the peer has begun again.
bool CKRUdpCommand::CheckSameRemote(int iKRUDPHandle, DWORD dwRecognizeCode)
{
    const CRWGuard guard(iKRUDPHandle);
    const CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    if (!pSession) {
        LogError("[%d]CKRUdpCommand::CheckSameRemote, Invalid iKRUDPHandle[%d]", GetIndex(), iKRUDPHandle);
        return false;
    }
    if (pSession->RecognizeCode() != dwRecognizeCode) {
        LogError("[%d]CKRUdpCommand::CheckSameRemote Failed, m_dwRecognizeCode[%u], iKRUDPHandle[%d]", GetIndex(),
                 dwRecognizeCode, iKRUDPHandle);
        return false;
    }
    return true;
}

// Gives the session for this peer, creating it if needed. If the address already has a session
// with the same code, that one is returned; with another code the old one is closed first, which
// keeps it to one session for each address. Later steps undo the earlier ones when they fail.
int CKRUdpCommand::CreateKRObj(const RUDP_PEER& peer)
{
    // Covers the search and the creation together, so that an owner's thread and the receiving
    // thread cannot both create a session for one address.
    const std::lock_guard lock(m_dispatchLock);
    const CPeerAddress& address = peer.address;
    if (const int iOld = FindKRUdpId(address); iOld != SDK_INVALID_ID) {
        if (CheckSameRemote(iOld, peer.dwRecognizeCode)) {
            LogDebug("[%d]CKRUdpCommand::CreateKRObj, CheckSameRemote SUCC, iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(),
                     iOld, address.Ip(), address.Port());
            return iOld;
        }
        LogError("[%d]CKRUdpCommand::CreateKRObj, CheckSameRemote Failed, CloseKRObj, iKRUDPHandle[%d], Addr[%s:%d]",
                 GetIndex(), iOld, address.Ip(), address.Port());
        // The callback hears of the stop while the handle still names the old session. FALSE
        // leaves the receiving thread alone: this may be that very thread, and the new session
        // needs it.
        ReportStop(iOld);
        CloseKRObj(iOld, FALSE);
        LogTagged(kLogTagReliableUdp,
                  "[%d]CKRUdpCommand::CreateKRObj, CloseKRObj Finish, iKRUDPHandle[%d], Addr[%s:%d]", GetIndex(), iOld,
                  address.Ip(), address.Port());
    }
    // Started before the session exists, so a failure here leaves nothing to undo.
    if (!StartRecvThread()) {
        LogError("[%d]CKRUdpCommand::CreateKRObj, ZRT_Thread_Create Failed, syserror[%d]", GetIndex(),
                 ZRT_GetSystemLastError());
        return SDK_INVALID_ID;
    }
    const int iKRUDPHandle = NewSession(peer);
    if (iKRUDPHandle == SDK_INVALID_ID) {
        LogError("[%d]CKRUdpCommand::CreateKRObj, Create Failed", GetIndex());
        return SDK_INVALID_ID;
    }
    const int iIndex = AddHandle(iKRUDPHandle);
    if (iIndex < 0) {
        DestroySession(iKRUDPHandle);
        return SDK_INVALID_ID;
    }
    LogDebug(
        "[%d]CKRUdpCommand::CreateKRObj, iKRUDPHandle[%d], m_wRemoteSessionId[%d], m_dwRecognizeCode[%u], Addr[%s:%d]",
        GetIndex(), iKRUDPHandle, peer.wSessionId, peer.dwRecognizeCode, address.Ip(), address.Port());
    // Comes after AddHandle because the entry's index decides which send thread is responsible.
    if (CreateSendThread(iIndex) != 0) {
        LogError("[%d]CKRUdpCommand::CreateKRObj, CreateSendThread Failed, syserror[%d], Destroy, iKRUDPHandle[%d]",
                 GetIndex(), ZRT_GetSystemLastError(), iKRUDPHandle);
        DestroySession(iKRUDPHandle);
        return SDK_INVALID_ID;
    }
    return iKRUDPHandle;
}

int CKRUdpCommand::NewSession(const RUDP_PEER& peer)
{
    KRUDP_LINK_NEW cond{};
    cond.iAf = m_iAf;
    cond.enumType = ENUM_KRUDP_TYPE_SESSION;
    cond.enumMode = m_enumMode;
    const int iKRUDPHandle = GetKRUDPLinkMgr()->Create(&cond);
    if (iKRUDPHandle == SDK_INVALID_ID) {
        return SDK_INVALID_ID;
    }
    // Packets that reach other endpoints can name the new handle already, hence the write lock.
    const CRWGuard guard(iKRUDPHandle, MemberLock::kWrite);
    CKRUdp* pSession = guard.As<CKRUdp>();
    if (!pSession) {
        return SDK_INVALID_ID;
    }
    // The session gets this endpoint's own socket to send through, and the endpoint's handle,
    // which the ChildOf checks compare with.
    pSession->Attach(GetIndex(), m_oKRSocket, IsClient(), peer);
    return iKRUDPHandle;
}

// The entry that took the handle, or -1.
int CKRUdpCommand::AddHandle(int iKRUDPHandle)
{
    const CGuard lock(m_csLinkLock);
    if (!lock) {
        LogError("[%d]CKRUdpCommand::CreateKRObj, Lock Failed, Destroy iKRUDPHandle[%d]", GetIndex(), iKRUDPHandle);
        return -1;
    }
    const auto first = m_aiKRUDPHandle.begin();
    // Takes the lowest free entry below m_iCapacity. If there is none, find returns the end of
    // that range, so the index equals the capacity.
    const int iIndex = static_cast<int>(std::find(first, first + m_iCapacity, SDK_INVALID_ID) - first);
    if (iIndex == m_iCapacity) {
        LogError("[%d]CKRUdpCommand::CreateKRObj, m_aiKRUDPHandle is Full, iIndex[%d], Destroy iKRUDPHandle[%d]",
                 GetIndex(), iIndex, iKRUDPHandle);
        return -1;
    }
    m_aiKRUDPHandle[iIndex] = iKRUDPHandle;
    // One past the highest entry that has been used, which bounds the loops over the table. With
    // five entries in use it is 5; if entry 2 is freed and taken again, it stays 5.
    m_iTableEnd = std::max(m_iTableEnd.load(), iIndex + 1);
    ++m_dwLinkCount;
    return iIndex;
}

bool CKRUdpCommand::DeleteHandle(int iKRUDPHandle)
{
    const CGuard lock(m_csLinkLock);
    if (!lock) {
        LogError("[%d]CKRUdpCommand::DeleteHandle, Lock m_csLinkLock Failed", GetIndex());
        return false;
    }
    const auto end = m_aiKRUDPHandle.begin() + m_iTableEnd;
    const auto entry = std::find(m_aiKRUDPHandle.begin(), end, iKRUDPHandle);
    // Without the first test, SDK_INVALID_ID would match a free entry and lower the count for a
    // session that does not exist.
    const bool bDelSucc = iKRUDPHandle != SDK_INVALID_ID && entry != end;
    if (bDelSucc) {
        *entry = SDK_INVALID_ID;
        --m_dwLinkCount;
    }
    LogDebug("[%d]CKRUdpCommand::DeleteHandle, iKRUDPHandle[%d], bDelSucc[%d]", GetIndex(), iKRUDPHandle, bDelSucc);
    return bDelSucc;
}

// bCloseThread may be TRUE only on a thread other than the receiving one, which would otherwise
// wait for its own end. No guard on the handle may be held by the caller.
void CKRUdpCommand::CloseKRObj(int iKRUDPHandle, BOOL bCloseThread)
{
    LogDebug("[%d]CKRUdpCommand::CloseKRObj, iKRUDPHandle[%d], bCloseThread[%d]", GetIndex(), iKRUDPHandle,
             bCloseThread);
    if (bCloseThread) {
        StopRecvThread();
    }
    DestroySession(iKRUDPHandle);
}

// The entry goes first: while this endpoint is being closed, the session's own Stop cannot reach it.
void CKRUdpCommand::DestroySession(int iKRUDPHandle)
{
    DeleteHandle(iKRUDPHandle);
    GetKRUDPLinkMgr()->Destroy(iKRUDPHandle);
}

void CKRUdpCommand::CheckDoKeepLive()
{
    const std::lock_guard lock(m_dispatchLock);
    for (int iIndex = 0; iIndex < m_iTableEnd; ++iIndex) {
        const int iKRUDPHandle = m_aiKRUDPHandle[iIndex];
        // Stop breaks every session, which is nothing to report.
        if (iKRUDPHandle == SDK_INVALID_ID || CheckSession(iKRUDPHandle) || m_bStop) {
            continue;
        }
        ReportStop(iKRUDPHandle);
        // A server destroys the broken session and frees its entry. A client keeps it, so SendTo
        // and RecvFrom still go to that session and do not fall back to plain datagrams.
        if (!IsClient()) {
            LogDebug(
                "[%d]CKRUdpCommand::CheckDoKeepLive, Timeout, Destroy iKRUDPHandle[%d], dwLinkCount[%d], iIndex[%d]",
                GetIndex(), iKRUDPHandle, m_dwLinkCount.load(), iIndex);
            DestroySession(iKRUDPHandle);
        }
    }
}

// False for a broken session.
bool CKRUdpCommand::CheckSession(int iKRUDPHandle)
{
    const CRWGuard guard(iKRUDPHandle);
    CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    // A handle that has gone stale counts as in order: there is nothing to report or destroy.
    if (!pSession) {
        return true;
    }
    pSession->CheckDoKeepLive();
    // Messages that came while the ring was full, or before there was a callback, would wait for the next one, and
    // that never comes once they fill the window.
    if (m_callback.IsSet() && pSession->HasRecvData()) {
        // One entry is enough, since a single DeliverRecvData hands over every whole message.
        StoreRecvData(iKRUDPHandle, 1);
    }
    return !pSession->IsBroken();
}

void CKRUdpCommand::ReportStop(int iKRUDPHandle)
{
    const CRWGuard guard(iKRUDPHandle);
    if (CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex())) {
        // After Break the session delivers nothing new, and the wait lets a delivery already under
        // way return. STOP is thus the last that the callback hears of this session; without the
        // wait it could overtake data.
        pSession->Break();
        pSession->WaitForDelivery();
        m_callback.Call(CPeerAddress().MakeRecord(ENUM_R_LINK_STATUS_STOP, ENUM_KRUDP_DATA_RELIABLE, iKRUDPHandle, {}));
    }
}

// Delivery

int CKRUdpCommand::StoreRecvData(int iKRUDPHandle, int iDataNum)
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUdpCommand::StoreRecvData, Lock Failed, iKRUDPHandle[%d], iDataNum[%d]", GetIndex(),
                 iKRUDPHandle, iDataNum);
        return -1;
    }
    for (int i = 0; i < iDataNum; ++i) {
        // When the ring is full the remaining entries are dropped, but the messages stay in their
        // session and CheckSession announces them again at a later round.
        if (m_iRecvDataCount == kRecvDataQueueSize) {
            LogError("[%d]CKRUdpCommand::StoreRecvData, Invalid m_iRecvDataCount[%d], iDataNum[%d], iKRUDPHandle[%d]",
                     GetIndex(), m_iRecvDataCount, iDataNum, iKRUDPHandle);
            return -1;
        }
        // The place after the newest entry, wrapped at the end: in a ring of 8 with the first
        // entry at 6 and 3 stored, the new one goes to 9 % 8 = 1.
        m_aiRecvData[(m_iRecvDataFirst + m_iRecvDataCount++) % kRecvDataQueueSize] = iKRUDPHandle;
    }
    m_signal.Post();
    return 0;
}

int CKRUdpCommand::GetRecvDataSessionId()
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUdpCommand::GetRecvDataSessionId, Lock Failed", GetIndex());
        return SDK_INVALID_ID;
    }
    if (m_iRecvDataCount == 0) {
        return SDK_INVALID_ID;
    }
    --m_iRecvDataCount;
    // exchange gives the old first position for the read while it stores the next one: in a ring
    // of 8, entry 7 is returned and the first position becomes 0.
    return m_aiRecvData[std::exchange(m_iRecvDataFirst, (m_iRecvDataFirst + 1) % kRecvDataQueueSize)];
}

void CKRUdpCommand::DataTransThread()
{
    while (!m_bStop) {
        const int iKRUDPHandle = GetRecvDataSessionId();
        if (iKRUDPHandle == SDK_INVALID_ID) {
            m_signal.Wait(kDeliveryWait);
            continue;
        }
        const CRWGuard guard(iKRUDPHandle);
        // An entry is only a hint. Its session may have been closed since, or an earlier entry may
        // have delivered all its messages already, and then nothing is left to do.
        if (CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex())) {
            pSession->DeliverRecvData(m_deliveryBuffer.data(), kKRUDPMaxDatagram, m_callback);
        }
    }
    LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::DataTransThread, Exit", GetIndex());
}

// The owner's calls

BOOL CKRUdpCommand::ConnectRemote(const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut)
{
    // With a new code, a session of an earlier connection is replaced: the server will count from 0 again.
    const int iKRUDPHandle =
        IsClient() && pstSockAddr
            ? CreateKRObj({CPeerAddress(*pstSockAddr), kRudpNoSession, kRudpOwnVersion, NewRecognizeCode()})
            : SDK_INVALID_ID;
    // Reached for a server, for a missing address and for a session that could not be created.
    if (iKRUDPHandle == SDK_INVALID_ID) {
        LogError("[%d]CKRUdpCommand::ConnectRemote, CreateKRObj Failed", GetIndex());
        return FALSE;
    }
    if (!ConnectRemote(nTimeOut)) {
        // TRUE also ends the receiving thread that CreateKRObj started; this is the owner's
        // thread, so it can wait for that.
        CloseKRObj(iKRUDPHandle, TRUE);
        LogError("[%d]CKRUdpCommand::ConnectRemote, ConnectRemote Failed, nTimeOut[%d]", GetIndex(), nTimeOut);
        return FALSE;
    }
    return TRUE;
}

BOOL CKRUdpCommand::ConnectRemote(DWORD nTimeOut)
{
    const DWORD dwRecognizeCode = NewRecognizeCode();
    LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::ConnectRemote, m_dwRecognizeCode[%u], nTimeOut[%d]", GetIndex(),
              dwRecognizeCode, nTimeOut);
    const int iKRUDPHandle = m_aiKRUDPHandle[0];
    // Held for the whole handshake, so the session cannot be destroyed meanwhile. The receiving
    // thread feeds the answer in under its own guard, which works because the default lock is
    // shared.
    const CRWGuard guard(iKRUDPHandle);
    CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    if (!pSession) {
        LogError("[%d]CKRUdpCommand::ConnectRemote, GetMember Failed, m_aiKRUDPHandle[0][%d]", GetIndex(),
                 iKRUDPHandle);
        return FALSE;
    }
    pSession->BeginConnect(dwRecognizeCode);
    const DWORD dwStart = ZRT_GetTimeTick();
    while (!m_bStop && !IsClosing()) {
        // Sent before the time is checked, so even a time-out of 0 sends one INIT. It is repeated
        // after each wait because UDP may lose it or the answer.
        pSession->SendInitData();
        // With a start at 1000 and a time-out of 500 this gives up from 1500 on. As the wait below
        // is not shortened to fit, the call can last somewhat longer than nTimeOut.
        if (const DWORD dwNow = ZRT_GetTimeTick(); Ahead(dwNow, dwStart + nTimeOut) >= 0) {
            LogError("[%d]CKRUdpCommand::ConnectRemote, Timeout, iTimeCount[%d], iTimeCountBase[%d], nTimeOut[%d]",
                     GetIndex(), dwNow, dwStart, nTimeOut);
            return FALSE;
        }
        pSession->CondTimeWait(kKRUDPConnectRepeat);
        // Tested straight after the wait, whatever ended it, so an answer that came during the
        // last wait still counts.
        if (pSession->HaveRecvInitAck()) {
            LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::ConnectRemote, HaveRecvInitAck SUCC", GetIndex());
            return TRUE;
        }
    }
    return FALSE;
}

// Gives 1 even when there is no session or a session's own SendFin fails, since those results are
// not collected.
int CKRUdpCommand::SendFin()
{
    ForEachSession([this](CKRUdp& session, int iIndex) {
        if (IsClient()) {
            LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::SendFin, Client, SendFin, SessionHandle[0]=[%d]",
                      GetIndex(), session.GetIndex());
        } else {
            LogTagged(kLogTagReliableUdp, "[%d]CKRUdpCommand::SendFin, Server, SendFin, SessionHandle[%d], iIndex[%d]",
                      GetIndex(), session.GetIndex(), iIndex);
        }
        session.SendFin();
    });
    return 1;
}

// A client with a session sends through it reliably. A server, or a client without a session,
// sends one plain datagram to the given address; to reach a server's peer reliably, the session's
// own SendTo is needed.
int CKRUdpCommand::SendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr, DWORD nTimeOut)
{
    if (const int iKRUDPHandle = m_aiKRUDPHandle[0]; IsClient() && iKRUDPHandle != SDK_INVALID_ID) {
        return SendToSession(iKRUDPHandle, pBuf, iBufLen, pstSockAddr, nTimeOut);
    }
    const int iSize = DirectSendTo(pBuf, iBufLen, pstSockAddr);
    if (iSize < 1 && IsClient()) {
        LogError("[%d]CKRUdpCommand::SendTo, [0] DirectSendTo Failed, iBufLen[%d], nTimeOut[%d], iSize[%d]", GetIndex(),
                 iBufLen, nTimeOut, iSize);
    } else if (iSize < 1) {
        LogError(
            "[%d]CKRUdpCommand::SendTo, ENUM_KRUDP_MODE_SERVER DirectSendTo Failed, iBufLen[%d], nTimeOut[%d], iSize[%d]",
            GetIndex(), iBufLen, nTimeOut, iSize);
    }
    return iSize;
}

// Gives 0 when the session has gone and otherwise what the session returns. The guard is held
// while the session waits for room, which is why Stop breaks sessions before it destroys them.
int CKRUdpCommand::SendToSession(int iKRUDPHandle, const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr,
                                 DWORD nTimeOut)
{
    const CRWGuard guard(iKRUDPHandle);
    CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    if (!pSession) {
        LogError("[%d]CKRUdpCommand::SendTo, GetMember Failed, iKRUDPHandle[%d], iBufLen[%d]", GetIndex(), iKRUDPHandle,
                 iBufLen);
        return 0;
    }
    const int iSize = pSession->SendTo(pBuf, iBufLen, pstSockAddr, nTimeOut);
    if (iSize < 0 && pstSockAddr) {
        const CPeerAddress given(*pstSockAddr);
        LogError("[%d]CKRUdpCommand::SendTo, SendTo Failed, iKRUDPHandle[%d], iBufLen[%d], Addr[%s:%d]", GetIndex(),
                 iKRUDPHandle, iBufLen, given.Ip(), given.Port());
    } else if (iSize < 0) {
        LogError("[%d]CKRUdpCommand::SendTo, SendTo Failed, iKRUDPHandle[%d], iBufLen[%d]", GetIndex(), iKRUDPHandle,
                 iBufLen);
    }
    return iSize;
}

// Goes straight to the socket, with no queue and no repeat. A missing address gives 0, a failed
// send a negative size.
int CKRUdpCommand::DirectSendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR* pstSockAddr)
{
    if (!pstSockAddr) {
        LogError("[%d]CKRUdpCommand::DirectSendTo, NULL == pstSockAddr, iBufLen[%d]", GetIndex(), iBufLen);
        return 0;
    }
    const CPeerAddress to(*pstSockAddr);
    const int iSize = m_oKRSocket.SendDataTo(pBuf, iBufLen, to);
    if (iSize < 0) {
        LogError("[%d]CKRUdpCommand::DirectSendTo, SendData Failed, iBufLen[%d], iSize[%d], Addr[%s:%d]", GetIndex(),
                 iBufLen, iSize, to.Ip(), to.Port());
    }
    return iSize;
}

// The first entry alone decides, at a server too. While it is empty the calling thread reads the
// socket itself, and an INIT read that way can create the session that the next call reads from.
int CKRUdpCommand::RecvFrom(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut)
{
    const int iKRUDPHandle = m_aiKRUDPHandle[0];
    return iKRUDPHandle == SDK_INVALID_ID ? RecvFromNoKR(pBuf, iBufCount, pAddr, nTimeOut)
                                          : RecvFromKR(iKRUDPHandle, pBuf, iBufCount, pAddr, nTimeOut);
}

int CKRUdpCommand::RecvFromNoKR(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut)
{
    // Any result but 0 ends the wait, an error included; the receive that follows then reports it.
    const auto poll = [this](DWORD dwSlice) { return m_oKRSocket.SocketPoll(dwSlice) != 0; };
    if (!pAddr || !pBuf || iBufCount <= 0 || !WaitUnlessClosing(nTimeOut, poll)) {
        return 0;
    }
    const int iSize = m_oKRSocket.RecvData(pBuf, iBufCount, pAddr, 0);
    if (iSize <= 0 || !ParseRudpHead(AsBytes(pBuf, iSize))) {
        return iSize;
    }
    // An RUDP packet is not for the caller, so it is dispatched on this thread and the call gives
    // 0, even if time is left. The caller's buffer has then been overwritten all the same.
    ProccessRUDPData(AsBytes(pBuf, iSize), CPeerAddress(*pAddr));
    return 0;
}

int CKRUdpCommand::RecvFromKR(int iKRUDPHandle, BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut)
{
    if (!pAddr) {
        LogError("[%d]CKRUdpCommand::RecvFromKR, NULL == pAddr, iKRUDPHandle[%d]", GetIndex(), iKRUDPHandle);
        return 0;
    }
    const CRWGuard guard(iKRUDPHandle);
    if (!guard.IsLocked()) {
        LogError("[%d]CKRUdpCommand::RecvFromKR, Lock Failed, iKRUDPHandle[%d]", GetIndex(), iKRUDPHandle);
        return 0;
    }
    CKRUdp* pSession = guard.ChildOf<CKRUdp>(GetIndex());
    if (!pSession) {
        LogError("[%d]CKRUdpCommand::RecvFromKR, GetMember Failed, iKRUDPHandle[%d], iBufCount[%d]", GetIndex(),
                 iKRUDPHandle, iBufCount);
        return 0;
    }
    // The guard stays held during the wait. Passing this endpoint lets the wait end early when its
    // destruction begins, instead of holding that up for the whole time-out.
    const int iSize = pSession->RecvFromWithTimeOut(pBuf, iBufCount, pAddr, nTimeOut, *this);
    if (iSize < 0) {
        LogError("[%d]CKRUdpCommand::RecvFromKR, RecvFromWithTimeOut, iKRUDPHandle[%d], iBufCount[%d], nTimeOut[%d]",
                 GetIndex(), iKRUDPHandle, iBufCount, nTimeOut);
    }
    return iSize;
}

}  // namespace Ostrel
