/*
 * Sends a reliable packet stream over UDP. After Start, ConnectRemote repeats a SYN until
 * ParseSynRet reports the answer; from then on SendVideoData stores each packet in the ring and
 * sends it at once if the window allows. ParseAck advances the cumulative acknowledgement and
 * marks missing packets, while the actual purging and resending is left to SendThread. Where both
 * locks are needed, m_csACK is taken before m_oSendBuf, and changing that order risks a deadlock.
 */
#include "src/Base/Transmit/KRUDP/KRClientStream.h"

#include <algorithm>
#include <utility>

#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Transmit/KRUDP/Protocol.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

constexpr DWORD kThreadPeriod = 5;

// How far beyond the cumulative acknowledgement a packet may go: a new one, one of the backlog, and one of the backlog
// whatever is in flight.
constexpr int32_t kSendWindow = 25;
// Integer division gives 12. Counted from the cumulative acknowledgement, unsent backlog packets
// at 0 to 4 go out regardless of the counters, those at 5 to 11 only while the counters allow it,
// and those from 12 on wait. A new packet may go at up to 24.
constexpr int32_t kBacklogWindow = kSendWindow / 2;
constexpr int32_t kAlwaysSendSpan = 5;
constexpr DWORD kMaxResendsInFlight = 3;

constexpr DWORD kWeightPerReport = 5;
constexpr DWORD kResendWeight = 3 * kWeightPerReport;

constexpr size_t kMinSynRetLength = 8;

bool IsValidAckCount(DWORD dwCount)
{
    return dwCount >= 1 && dwCount <= kLinkMaxAckEntries;
}

}  // namespace

int CKRClientStream::Start(const ZRT_ADDR_T& remote)
{
    // A previous sending thread must be gone before Reset clears the state it works on. The flag
    // is cleared again before the new thread starts, as its loop would otherwise end at once.
    m_bStop = true;
    m_thread.Join();
    if (!CreateLocks() || !Reset(remote)) {
        return -1;
    }
    m_bStop = false;
    if (!m_thread.Start([this] { SendThread(); })) {
        LogError("[0x%X]CKRClientStream::Start, ZRT_Thread_Create Failed, syserror[%d]", LogPtr(this),
                 ZRT_GetSystemLastError());
        Stop();
        return -1;
    }
    LogDebug("[0x%X]CKRClientStream::Start, SUCC", LogPtr(this));
    return 0;
}

// They last as long as the object: the link's receive thread runs on after a failed connection.
bool CKRClientStream::CreateLocks()
{
    if (!m_oSendBuf.IsValid()) {
        LogError("[0x%X]CKRClientStream::Start, CheckResouce Failed", LogPtr(this));
        return false;
    }
    if (!m_csACK.IsValid()) {
        LogError("[0x%X]CKRClientStream::Start, ZRT_MutexCreate m_csACK Failed, syserror[%d]", LogPtr(this),
                 ZRT_GetSystemLastError());
        return false;
    }
    // Remembered across restarts, so that a second Start does not create the semaphore again.
    m_bSignalCreated = m_bSignalCreated || m_SemSignal.Create();
    if (!m_bSignalCreated) {
        LogError("[0x%X]CKRClientStream::Start, ZRT_SemCreate m_SemSignal Failed, syserror[%d]", LogPtr(this),
                 ZRT_GetSystemLastError());
    }
    return m_bSignalCreated;
}

bool CKRClientStream::Reset(const ZRT_ADDR_T& remote)
{
    // Both locks are needed, since the receive thread may still be in ParseAck. Clearing
    // m_bHadSendData makes ParseAck and SendVideoData refuse work until a new SYN has been
    // answered.
    const CGuard ackLock(m_csACK);
    const CRWLockGuard lock(&m_oSendBuf, FALSE);
    m_bHadSendData = false;
    m_bResendStopped = false;
    m_bNewAck = false;
    m_state = {};
    m_remoteAddr = remote;
    if (!m_ring.Allocate()) {
        LogError("[0x%X]CKRClientStream::Start, New m_pRSendBuf Failed, m_dwRBufSize[%d]", LogPtr(this),
                 CSendRing::kSize);
        return false;
    }
    return true;
}

void CKRClientStream::Stop()
{
    LogDebug("[0x%X]CKRClientStream::Stop", LogPtr(this));
    m_bStop = true;
    // The thread uses the ring, so it has to end before the ring is freed.
    m_thread.Join();
    const CRWLockGuard lock(&m_oSendBuf, FALSE);
    m_ring.Free();
}

KRUDP_STREAM_STATUS CKRClientStream::GetStatus()
{
    const CRWLockGuard lock(&m_oSendBuf, TRUE);
    KRUDP_STREAM_STATUS status = m_state.status;
    // Read under the same lock as the counters, so that the figures fit together.
    status.dwHeld = m_ring.Used();
    return status;
}

// Handshake

int CKRClientStream::ConnectRemote(DWORD iLocalLink, DWORD dwRecognizeCode, DWORD nTimeOut, const CMemberBase& link)
{
    LogDebug("[0x%X]CKRClientStream::ConnectRemote, iLocalLink[%d]", LogPtr(this), iLocalLink);
    m_dwRecognizeCode = dwRecognizeCode;
    const DWORD dwStart = ZRT_GetTimeTick();
    // A time-out of 0 fails without sending anything. With a start at 1000 and a time-out of 3000,
    // the first pass that sees tick 4000 or later gives up, after one last SYN. Ahead compares by
    // difference, so the tick may wrap.
    while (nTimeOut != 0 && !link.IsClosing()) {
        SendConnect(iLocalLink);
        if (const DWORD dwNow = ZRT_GetTimeTick(); Ahead(dwNow, dwStart + nTimeOut) >= 0) {
            LogDebug("[0x%X]CKRClientStream::ConnectRemote, Invalid iTimeCount[%d], iTimeCountBase[%d], nTimeOut[%d]",
                     LogPtr(this), dwNow, dwStart, nTimeOut);
            return -1;
        }
        m_SemSignal.Wait(kKRUDPConnectRepeat);
        // The flag decides, not the result of the wait: a post left over from an earlier
        // connection merely causes another SYN.
        if (m_bHadSendData) {
            return 0;
        }
    }
    return -1;
}

void CKRClientStream::SendConnect(DWORD iLocalLink)
{
    const LinkControlPacket syn = PackLinkSyn(static_cast<WORD>(iLocalLink), m_dwRecognizeCode, kSendWindow);
    const int iLength = Length(syn.View());
    // A failed send is reported but does not end the attempt, because ConnectRemote repeats the
    // SYN.
    if (const int iSent = SendDatagram(m_socketUDP, syn.View().data(), iLength, m_remoteAddr); iSent != iLength) {
        Fail(
            kErrSend,
            "[0x%X]CKRClientStream::SendConnect, ZRT_SendTo Failed, iLocalLink[%d], dwSendLen[%d], syserror[%d], m_socketUDP[%d]",
            LogPtr(this), iLocalLink, iSent, ZRT_GetSystemLastError(), m_socketUDP);
    }
}

int CKRClientStream::ParseSynRet(std::string_view packet)
{
    const auto head = ParseLinkHead(packet);
    if (!head || packet.size() < kMinSynRetLength) {
        LogError("[0x%X]CKRClientStream::ParseSynRet, Invalid dwDataLength[%d]", LogPtr(this), Length(packet));
        return -1;
    }
    if (head->byCommand != kLinkSynRet) {
        LogError("[0x%X]CKRClientStream::ParseSynRet, Invalid pbyData[%d]", LogPtr(this), head->byCommand);
        return -1;
    }
    // Stored before the flag is raised, so that a sender who sees the flag also finds the link
    // number for its packets.
    m_wRemoteLink = head->wLinkId;
    // Repeated SYNs can bring repeated answers; only the first one posts the semaphore.
    if (!m_bHadSendData.exchange(true)) {
        m_SemSignal.Post();
    }
    return 0;
}

// Sending

int CKRClientStream::SendVideoData(const BYTE* pbyData, DWORD dwDataLength)
{
    const CRWLockGuard lock(&m_oSendBuf, FALSE);
    if (!lock.IsLocked()) {
        LogError("[0x%X]CKRClientStream::SendVideoData, Lock m_oSendBuf Failed", LogPtr(this));
        return 0;
    }
    // The receiver would never see a longer packet, and the stream would wait for it for ever.
    if (dwDataLength > kLinkMaxPayload) {
        LogError("[0x%X]CKRClientStream::SendVideoData, dwDataLength[%d] > dwBufLen[%d]", LogPtr(this), dwDataLength,
                 static_cast<int>(kLinkMaxPayload));
        return 0;
    }
    if (!pbyData || dwDataLength == 0) {
        LogError("[0x%X]CKRClientStream::SendVideoData, pbyData[0x%X], dwDataLength[%d]", LogPtr(this), LogPtr(pbyData),
                 dwDataLength);
        return 0;
    }
    if (!m_ring.IsAllocated() || !m_bHadSendData) {
        LogError("[0x%X]CKRClientStream::PutDataToRBufEnd, NULL == m_pRSendBuf", LogPtr(this));
        return 0;
    }
    if (m_bStop || m_bResendStopped) {
        return FailHandle(kErrSend);
    }
    // A full ring is no error to the caller: the payload is dropped and counted, and its length
    // returned. This happens before a sequence number is assigned, so the receiver sees no gap to
    // wait for.
    if (!m_ring.HasRoom(kLinkDataHeadLength + dwDataLength)) {
        m_state.status.dwDropped += dwDataLength;
        return static_cast<int>(dwDataLength);
    }
    return PutDataToRBufEnd(AsBytes(pbyData, dwDataLength));
}

// The caller holds m_oSendBuf. The result includes the packet head, unlike the length that
// SendVideoData returns for a dropped payload.
int CKRClientStream::PutDataToRBufEnd(std::string_view payload)
{
    const DWORD dwDataLen = static_cast<DWORD>(kLinkDataHeadLength + payload.size());
    if (dwDataLen > CSendRing::kSize) {
        LogError("[0x%X]CKRClientStream::PutDataToRBufEnd, dwDataLen[%d] > m_dwRBufSize[%d]", LogPtr(this), dwDataLen,
                 CSendRing::kSize);
        return 0;
    }
    if (!m_ring.HasRoom(dwDataLen)) {
        LogError(
            "[0x%X]CKRClientStream::PutDataToRBufEnd, Invalid dwDataLen[%d], m_dwRBufDataLen[%d], m_dwRBufSize[%d]",
            LogPtr(this), dwDataLen, m_ring.Used(), CSendRing::kSize);
        return 0;
    }
    SEND_RECORD record{};
    record.wPacketLength = static_cast<WORD>(dwDataLen);
    record.dwSequence = m_state.dwNextSeq++;
    const DWORD dwPosition = m_ring.Append(record);
    char* pPacket = m_ring.Packet(dwPosition);
    PackLinkData(pPacket, m_wRemoteLink, record.dwSequence, payload);

    // Failure is reported only if Transmit stopped the stream. A packet that the window or a full
    // socket held back is stored with a send count of 0, and SendThread picks it up.
    if (WindowAllows(record.dwSequence, kSendWindow) && !Transmit(record, pPacket) && m_bStop) {
        return FailHandle(
            kErrSend,
            "[0x%X]CKRClientStream::PutDataToRBufEnd, ZRT_SendTo Failed, m_socketUDP[%d], syserror[%d], dwDataLen[%d]",
            LogPtr(this), m_socketUDP, ZRT_GetSystemLastError(), dwDataLen);
    }
    // The local record is written back after Transmit, which has changed its send count and ticks.
    m_ring.Store(dwPosition, record);
    return static_cast<int>(dwDataLen);
}

// The counters cover transmissions, not packets, so each resend uses up room in both limits until
// its packet is purged.
bool CKRClientStream::WindowAllows(DWORD dwSequence, int32_t iSpan) const
{
    return m_state.dwResendsInFlight < kMaxResendsInFlight && m_state.dwSendsInFlight < DWORD{kSendWindow} &&
           Ahead(dwSequence, m_state.dwCumulativeAck) < iSpan;
}

// When the system only lacks room for the moment, the record stays as it was for the next pass. Any other failure
// stops the stream.
bool CKRClientStream::Transmit(SEND_RECORD& record, char* pPacket)
{
    if (record.bySendCount > 0) {
        MarkLinkDataResent(pPacket);
    }
    // Tried once, without the waiting of SendDatagram, because the caller holds m_oSendBuf and a
    // later pass can try again.
    if (ZRT_SendTo(m_socketUDP, pPacket, record.wPacketLength, &m_remoteAddr) != record.wPacketLength) {
        const DWORD dwError = ZRT_GetSystemLastError();
        if (dwError != ZRT_EWOULDBLOCK && dwError != ZRT_ENOBUFS) {
            m_bStop = true;
        }
        return false;
    }
    m_state.status.dwSent += record.wPacketLength;
    // Reports count from the latest transmission, so those about an earlier one are forgotten.
    record.dwReportWeight = 0;
    record.dwLastSendTick = ZRT_GetTimeTick();
    if (record.bySendCount == 0) {
        record.dwFirstSendTick = record.dwLastSendTick;
    }
    // The purge takes the count out of the totals again, so it must not wrap.
    if (record.bySendCount < UINT8_MAX) {
        ++m_state.dwSendsInFlight;
        m_state.dwResendsInFlight += record.bySendCount > 0;
        ++record.bySendCount;
    }
    return true;
}

bool CKRClientStream::SendData(SEND_RECORD& record, char* pPacket)
{
    if (Transmit(record, pPacket)) {
        return true;
    }
    if (m_bStop) {
        Fail(kErrSend, "[0x%X]CKRClientStream::SendData, ZRT_SendTo Failed, m_socketUDP[%d], syserror[%d]",
             LogPtr(this), m_socketUDP, ZRT_GetSystemLastError());
    }
    return false;
}

void CKRClientStream::SendThread()
{
    while (!m_bStop) {
        // Purging comes first, as it lowers the counters that decide how much the following pass
        // may send.
        RemoveAfterRecvSeq();
        CheckAndResendData();
        ZRT_Sleep(kThreadPeriod);
    }
}

void CKRClientStream::RemoveAfterRecvSeq()
{
    const CGuard ackLock(m_csACK);
    if (!std::exchange(m_bNewAck, false)) {
        return;
    }
    // Only logged: the purge below goes by dwCumulativeAck, which FastResend does not move for an
    // invalid count.
    if (!IsValidAckCount(m_wACKNum)) {
        LogError("[0x%X]CKRClientStream::RemoveAfterRecvSeq, Invalid m_wACKNum[%d], dwACK[%d]", LogPtr(this), m_wACKNum,
                 m_ackList.entries[1]);
    }
    const CRWLockGuard lock(&m_oSendBuf, FALSE);
    const DWORD dwPurged = m_ring.Walk([this](const SEND_RECORD& record, char*) {
        // With a cumulative acknowledgement of 7, packets 5 and 6 are purged, while 7 is the first
        // one missing and ends the walk.
        if (Ahead(m_state.dwCumulativeAck, record.dwSequence) < 1) {
            return false;
        }
        // Reverses what Transmit added: a packet sent three times takes 3 off the sends and 2 off
        // the resends. The max covers a count of 0.
        m_state.dwSendsInFlight -= record.bySendCount;
        m_state.dwResendsInFlight -= std::max(record.bySendCount - 1, 0);
        return true;
    });
    m_ring.DropBefore(dwPurged);
    m_state.status.dwAcknowledged += dwPurged;
}

int CKRClientStream::CheckAndResendData()
{
    const CRWLockGuard lock(&m_oSendBuf, FALSE);
    if (m_bResendStopped) {
        return 0;
    }
    if (!m_ring.IsAllocated()) {
        LogError("[0x%X]CKRClientStream::CheckAndResendData, NULL == m_pRSendBuf", LogPtr(this));
        return -1;
    }
    // Taken under the lock: otherwise a packet sent in the meantime could carry a later tick, and
    // the unsigned waiting time in IsDueAgain would wrap to a huge value.
    const DWORD dwNow = ZRT_GetTimeTick();
    m_ring.Walk([&](SEND_RECORD& record, char* pPacket) {
        const int32_t iAhead = Ahead(record.dwSequence, m_state.dwCumulativeAck);
        if (iAhead >= kSendWindow) {
            return false;  // nothing from here on has been sent, or may be
        }
        // The first few packets ignore the counters, so that repeated resends of one lost packet
        // cannot block them.
        const bool bSend = record.bySendCount > 0
                               ? IsDueAgain(record, dwNow)
                               : iAhead < kAlwaysSendSpan || WindowAllows(record.dwSequence, kBacklogWindow);
        // A packet that is not due is passed over, whereas a failed send ends the pass.
        return !bSend || SendData(record, pPacket);
    });
    return 0;
}

// Any packet is resent once after three reports; only the oldest missing one is resent by time-out.
bool CKRClientStream::IsDueAgain(const SEND_RECORD& record, DWORD dwNow) const
{
    // Three reports of 5 reach 15, and the packet goes out without waiting for the time-out.
    // Transmit then raises the count to 2, so this happens once per packet; later resends depend
    // on the time-out below.
    if (record.bySendCount == 1 && record.dwReportWeight >= kResendWeight) {
        LogError(
            "[0x%X]CKRClientStream::CheckAndResendData, First Resend dwSeq[%d], dwNeedResendTime[%d], LocalNeedResendTime[%d]",
            LogPtr(this), record.dwSequence, record.dwReportWeight, kResendWeight);
        return true;
    }
    const DWORD dwRto = m_state.rtt.Rto();
    const DWORD dwWaited = dwNow - record.dwLastSendTick;
    if (record.dwSequence != m_state.dwCumulativeAck || dwWaited < dwRto) {
        return false;
    }
    if (record.bySendCount == 1) {
        LogTagged(
            kLogTagLink,
            "[0x%X]CKRClientStream::CheckAndResendData, First Resend dwSeq[%d], dwRTO[%d], LocalNeedResendTime[%d]",
            LogPtr(this), record.dwSequence, dwRto, dwWaited);
    } else {
        LogTagged(
            kLogTagLink,
            "[0x%X]CKRClientStream::CheckAndResendData, bySendCount[%d], dwSeq[%d], dwRTO[%d], LocalNeedResendTime[%d]",
            LogPtr(this), record.bySendCount, record.dwSequence, dwRto, dwWaited);
    }
    return true;
}

// Acknowledgements

int CKRClientStream::ParseAck(std::string_view packet)
{
    const auto head = ParseLinkHead(packet);
    const auto ack = ParseLinkAck(packet);
    if (!head || !ack) {
        LogDebug("[0x%X]CKRClientStream::ParseAck, Invalid dwDataLength[%d]", LogPtr(this), Length(packet));
        return -1;
    }
    if (head->byCommand != kLinkAck) {
        LogError("[0x%X]CKRClientStream::ParseAck, Invalid pbyData[%d]", LogPtr(this), head->byCommand);
        return -1;
    }
    if (!m_bHadSendData) {
        LogError("[0x%X]CKRClientStream::ParseAck, Invalid m_bHadSendData[%d]", LogPtr(this), FALSE);
        return -1;
    }
    // Rejects acknowledgements that belong to another connection, which could otherwise move the
    // window of this one.
    if (ack->dwRecognizeCode != m_dwRecognizeCode) {
        LogError("[0x%X]CKRClientStream::ParseAck, dwRecognizeCode[%d] != m_dwRecognizeCode[%d]", LogPtr(this),
                 ack->dwRecognizeCode, m_dwRecognizeCode.load());
        return -1;
    }
    const CGuard ackLock(m_csACK);
    if (!ackLock) {
        LogError("[0x%X]CKRClientStream::ParseAck, Lock m_csACK Failed", LogPtr(this));
        return -1;
    }
    if (!ack->bComplete) {
        LogError("[0x%X]CKRClientStream::ParseAck, Invalid dwDataLength[%d], m_wACKNum[%d]", LogPtr(this),
                 Length(packet), ack->wAnnounced);
        return -1;
    }
    const CRWLockGuard lock(&m_oSendBuf, FALSE);
    if (!lock.IsLocked()) {
        LogError("[0x%X]CKRClientStream::ParseAck, Lock m_oSendBuf Failed", LogPtr(this));
        return -1;
    }
    m_wACKNum = ack->wAnnounced;
    m_ackList = ack->list;
    // Leaves the purge to SendThread; the counters and the ring keep the acknowledged packets
    // until then.
    m_bNewAck = true;
    if (m_ackList.count > 0) {
        UpdateRTT(m_ackList.entries[0]);
    }
    FastResend();
    return 0;
}

void CKRClientStream::UpdateRTT(DWORD dwSequence)
{
    m_ring.Walk([&](SEND_RECORD& record, char*) {
        // Each packet gives at most one sample, timed from its first transmission, and none once
        // bFastResend is set. The exchange stands last so that the flag is raised only if the
        // other conditions hold.
        if (record.dwSequence == dwSequence && record.bySendCount > 0 && !record.bFastResend &&
            !std::exchange(record.bRttMeasured, true)) {
            m_state.rtt.Sample(record.dwFirstSendTick, ZRT_GetTimeTick());
        }
        return Ahead(record.dwSequence, dwSequence) < 0;
    });
}

// Sends nothing itself. It moves the cumulative acknowledgement and adds report weight, on which
// IsDueAgain acts in the next pass of SendThread. The caller holds both locks.
void CKRClientStream::FastResend()
{
    if (!IsValidAckCount(m_wACKNum)) {
        LogError("[0x%X]CKRClientStream::FastResend, Invalid m_wACKNum[%d]", LogPtr(this), m_wACKNum);
        return;
    }
    // An acknowledgement that was overtaken would name a purged packet as the one to resend on time-out, and the stream
    // would stand still.
    const auto& entries = m_ackList.entries;
    // With 10 acknowledged so far and 14 the next number to assign, entry 1 may be 10 to 14. A 9
    // is outdated, 14 means that everything has arrived, and 15 was never assigned.
    if (m_ackList.count < 2 || Ahead(entries[1], m_state.dwCumulativeAck) < 0 ||
        Ahead(entries[1], m_state.dwNextSeq) > 0) {
        return;
    }
    m_state.dwCumulativeAck = entries[1];
    const bool bAhead = Ahead(entries[0], entries[1]) > 0;
    size_t k = 1;
    // One walk is enough if the entries ascend like the ring. For entries 12, 9, 11 the
    // acknowledgement becomes 9; packet 9 gains weight and k becomes 2, packet 10 does not match,
    // packet 11 gains weight, and k reaches the count of 3, which ends the walk.
    m_ring.Walk([&](SEND_RECORD& record, char*) {
        if (record.bySendCount == 0) {
            return false;
        }
        if (record.dwSequence == entries[k]) {
            record.dwReportWeight += kWeightPerReport;
            record.bFastResend |= bAhead && record.bySendCount > 1;
            ++k;
        }
        return k < m_ackList.count;
    });
}

}  // namespace Ostrel
