#include "src/Base/Transmit/KRUDP/KRUdp.h"

#include <algorithm>
#include <utility>

#include "runtime/Thread.h"
#include "src/Base/Transmit/KRUDP/KRUdpCommand.h"
#include "src/Base/Transmit/KRUDP/RWGuard.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

constexpr int32_t kSendWindow = 20;  // units beyond the one that the peer expects next
constexpr BYTE kGiveUpSendCount = 128;
constexpr DWORD kQueueRetryPause = 100;
constexpr int32_t kMaxRttSample = 500;
constexpr int32_t kClientHeartAfter = 60000;
constexpr int32_t kClientSilenceLimit = 80000;

}  // namespace

CKRUdp::~CKRUdp()
{
    LogTagged(kLogTagReliableUdp, "[%d]CKRUdp::~CKRUdp, m_iKRUDPHandle[%d]", Handle(), Handle());
}

BOOL CKRUdp::Start(void*)
{
    if (!m_csLock.IsValid()) {
        LogError("[%d]CKRUdp::Start, ZRT_MutexCreate Failed, m_iKRUDPHandle[%d], syserror[%d]", Handle(), Handle(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    if (!m_signal.Create()) {
        LogError("[%d]CKRUdp::Start, ZRT_SemCreate Failed, m_iKRUDPHandle[%d], syserror[%d]", Handle(), Handle(),
                 ZRT_GetSystemLastError());
        return FALSE;
    }
    if (m_oSndQueue.InitQueue(Handle()) != 0) {
        LogError("[%d]CKRUdp::Start, m_oSndQueue InitQueue Failed, m_iKRUDPHandle[%d]", Handle(), Handle());
        return FALSE;
    }
    if (m_oRecvQueue.InitQueue(Handle()) != 0) {
        LogError("[%d]CKRUdp::Start, m_oRecvQueue InitQueue Failed, m_iKRUDPHandle[%d]", Handle(), Handle());
        return FALSE;
    }
    return TRUE;
}

void CKRUdp::Attach(int iFatherLink, const CKRSocket& socket, bool bClient, const RUDP_PEER& peer)
{
    m_iFatherLink = iFatherLink;
    m_bClient = bClient;
    m_oKRSocket.Borrow(socket);
    m_oKRSocket.SetRemoteSock(peer.address);
    m_wRemoteSessionId = peer.wSessionId;
    m_byRemoteVersion = std::min(peer.byVersion, kRudpOwnVersion);
    m_dwRecognizeCode = peer.dwRecognizeCode;
}

BOOL CKRUdp::Stop()
{
    m_oKRSocket.CloseSocket();
    bool bDelFromFather = false;
    if (m_iFatherLink != SDK_INVALID_ID) {
        const CRWGuard father(m_iFatherLink);
        CKRUdpCommand* pEndpoint = father.As<CKRUdpCommand>();
        bDelFromFather = pEndpoint && pEndpoint->DeleteHandle(Handle());
    }
    LogDebug("[%d]CKRUdp::Stop, m_iKRUDPHandle[%d], m_iFatherLink[%d], bDelFromFather[%d], Addr[%s:%d]", Handle(),
             Handle(), m_iFatherLink, bDelFromFather, Peer().Ip(), Peer().Port());
    m_oSndQueue.ReleaseQueue();
    m_oRecvQueue.ReleaseQueue();
    m_iFatherLink = SDK_INVALID_ID;
    return TRUE;
}

int CKRUdp::ShutDown(int iHow)
{
    LogDebug("[%d]CKRUdp::ShutDown, iHow[%d], Addr[%s:%d]", Handle(), iHow, Peer().Ip(), Peer().Port());
    return m_oKRSocket.ShutDown(iHow);
}

void CKRUdp::Break()
{
    m_bFin = true;
    if (!m_bBroken.exchange(true)) {
        SignalCond();
    }
}

RudpControlPacket CKRUdp::Control(BYTE byPacketType) const
{
    return PackRudpControl(byPacketType, m_byRemoteVersion, m_wRemoteSessionId, m_dwRecognizeCode);
}

// Handshake

void CKRUdp::BeginConnect(DWORD dwRecognizeCode)
{
    m_dwRecognizeCode = dwRecognizeCode;
    m_bInitAckReceived = false;
}

void CKRUdp::SendInitData()
{
    const auto init = PackRudpControl(KRUDP_S_INIT_PACKET, kRudpOwnVersion, Handle(), m_dwRecognizeCode);
    if (!m_oKRSocket.SendData(init.View())) {
        LogError("[%d]CKRUdp::SendInitData, SendData Failed, m_iKRUDPHandle[%d], m_wRemoteSessionId[%d], Addr[%s:%d]",
                 Handle(), Handle(), m_wRemoteSessionId.load(), Peer().Ip(), Peer().Port());
    }
}

void CKRUdp::SendInitAckData()
{
    if (!m_oKRSocket.SendData(Control(KRUDP_S_INIT_ACK_PACKET).U16(Handle()).View())) {
        LogError(
            "[%d]CKRUdp::SendInitAckData, SendData Failed, m_iKRUDPHandle[%d], m_wRemoteSessionId[%d], Addr[%s:%d]",
            Handle(), Handle(), m_wRemoteSessionId.load(), Peer().Ip(), Peer().Port());
    }
}

void CKRUdp::ParseInitAckData(const KRUDP_RUDP_HEAD& head, std::string_view packet)
{
    const auto serverSessionId = ParseRudpInitAck(packet);
    if (!serverSessionId) {
        LogError("[%d]CKRUdp::ParseInitAckData, Invalid Param, pbyData[0x%X], iDataLen[%d]", Handle(),
                 LogPtr(packet.data()), Length(packet));
        return;
    }
    if (head.dwNumber != m_dwRecognizeCode) {
        LogError(
            "[%d]CKRUdp::ParseInitAckData, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u] != dwRecognizeCode[%u]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), RecognizeCode(), head.dwNumber);
        return;
    }
    // A late repeat must not reopen a session that the peer has closed since.
    if (!m_bClient || m_bInitAckReceived) {
        return;
    }
    m_byRemoteVersion = std::min(head.byTopBits, kRudpOwnVersion);
    m_wRemoteSessionId = *serverSessionId;
    m_bInitAckReceived = true;
    SignalCond();
}

// Receiving

int CKRUdp::ManageRecvData(std::string_view packet, DWORD* pDataNum)
{
    m_silence.Restart();
    *pDataNum = 0;
    if (packet.size() > kRudpMaxDatagram) {
        LogError("[%d]CKRUdp::ManageRecvData, iDataLen[%d] < iDataLength[%d], m_iKRUDPHandle[%d], Addr[%s:%d]",
                 Handle(), static_cast<int>(kRudpMaxDatagram), Length(packet), Handle(), Peer().Ip(), Peer().Port());
        return -1;
    }
    const auto head = ParseRudpHead(packet);
    if (!head) {
        LogError("[%d]CKRUdp::ParseData, Invalid Param, pbyData[0x%X], iDataLen[%d]", Handle(), LogPtr(packet.data()),
                 Length(packet));
        LogError("[%d]CKRUdp::ManageRecvData, ParseData Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(), Handle(),
                 Peer().Ip(), Peer().Port());
        return -1;
    }
    return ProcessData(*head, packet, pDataNum);
}

int CKRUdp::ProcessData(const KRUDP_RUDP_HEAD& head, std::string_view packet, DWORD* pDataNum)
{
    switch (head.byPacketType) {
    case KRUDP_S_DATA_PACKET:
        return DoData(head, packet, pDataNum);
    case KRUDP_S_INIT_ACK_PACKET:
        ParseInitAckData(head, packet);
        break;
    case KRUDP_S_RESERVED_PACKET:
        break;
    case KRUDP_S_ACK_PACKET:
        DoAck(head, packet);
        break;
    case KRUDP_S_FIN_PACKET:
        DoFin(packet);
        break;
    case KRUDP_S_FIN_RET_PACKET:
        DoFinRet(packet);
        break;
    case KRUDP_S_HEART_PACKET:
        SendHeartRet();
        break;
    case KRUDP_S_HEART_RET_PACKET:
        LogDebug("[%d]CKRUdp::ParseHeartRet, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(), Handle(), Peer().Ip(),
                 Peer().Port());
        break;
    case KRUDP_S_INVALID_PACKET:
        ParseInvalidData(head);
        break;
    default:
        LogError(
            "[%d]CKRUdp::ProcessData, Invalid byPacketType[%d], m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]",
            Handle(), head.byPacketType, Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
    }
    return 0;
}

int CKRUdp::DoData(const KRUDP_RUDP_HEAD& head, std::string_view packet, DWORD* pDataNum)
{
    const auto data = ParseRudpDataHead(head, packet);
    if (!data) {
        LogError("[%d]CKRUdp::DoDataAck, Invalid Param, pbyData[0x%X], iDataLen[%d]", Handle(), LogPtr(packet.data()),
                 Length(packet));
        return -1;
    }
    UpdateRTT(data->dwAck);
    AdvanceWindowBase(data->dwAck);
    m_oSndQueue.UpdateWindow(data->dwAck);

    if (Ahead(head.dwNumber, m_dwRecvMaxSeq) > 0) {
        m_dwRecvMaxSeq = head.dwNumber;
    }
    if (Ahead(head.dwNumber, m_dwNeedSeq) >= 0 && StoreUnit(head, packet.substr(head.byHeadLength), pDataNum) != 0) {
        return -1;
    }
    SendAck();
    return 0;
}

int CKRUdp::StoreUnit(const KRUDP_RUDP_HEAD& head, std::string_view payload, DWORD* pDataNum)
{
    RECV_UNIT* pUnit = m_oRecvQueue.GetEmptyBuffer();
    if (!pUnit) {
        LogError("[%d]CKRUdp::ManageRecvData, GetEmptyBuffer Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(),
                 Handle(), Peer().Ip(), Peer().Port());
        return -1;
    }
    pUnit->dwSequence = head.dwNumber;
    pUnit->byPosition = head.byTopBits;
    pUnit->payload.Clear();
    pUnit->payload.Bytes(payload);

    const DWORD dwOldNeedSeq = m_dwNeedSeq;
    const bool bInOrder = head.dwNumber == m_dwNeedSeq;
    if (m_oRecvQueue.InsertArray(pUnit, &m_dwNeedSeq, bInOrder) == 0) {
        m_oSndQueue.UpdateNeedSeq(m_dwNeedSeq);
        *pDataNum = m_dwNeedSeq - dwOldNeedSeq;
        return 0;
    }
    if (bInOrder) {
        LogError("[%d]CKRUdp::DoData, InsertArray Failed, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwNeedSeq[%d]", Handle(),
                 Handle(), Peer().Ip(), Peer().Port(), m_dwNeedSeq);
    } else {
        LogError(
            "[%d]CKRUdp::DoData, InsertArray Failed, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwNeedSeq[%d], dwTmpNeedSeq[%d]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), m_dwNeedSeq, dwOldNeedSeq);
    }
    return -1;
}

void CKRUdp::SendAck()
{
    if (!m_oKRSocket.SendData(Control(KRUDP_S_ACK_PACKET).U32(m_dwRecvMaxSeq).U32(m_dwNeedSeq - 1).View())) {
        LogError("[%d]CKRUdp::SendAck, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]",
                 Handle(), Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
    }
}

void CKRUdp::DoAck(const KRUDP_RUDP_HEAD& head, std::string_view packet)
{
    const auto ack = ParseRudpAck(packet);
    if (!ack) {
        LogError("[%d]CKRUdp::DoAck, Invalid Param, pbyData[0x%X], iDataLen[%d]", Handle(), LogPtr(packet.data()),
                 Length(packet));
        return;
    }
    if (head.dwNumber != m_dwRecognizeCode) {
        LogError(
            "[%d]CKRUdp::DoAck, m_iKRUDPHandle[%d], Addr[%s:%d], iRecognizeCode[%u] != m_dwRecognizeCode[%u], dwSequence[0x%X]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), head.dwNumber, RecognizeCode(), ack->dwCumulative);
        return;
    }
    // UpdateRTT waits for a send pass, which puts a block in flight only after it has left.
    UpdateRTT(ack->dwHighest);
    AdvanceWindowBase(ack->dwCumulative);
    m_oSndQueue.UpdateWindow(packet);
}

void CKRUdp::AdvanceWindowBase(DWORD dwCumulative)
{
    if (Ahead(dwCumulative, m_dwWindowBase) >= 0) {
        m_dwWindowBase = dwCumulative + 1;
    }
}

int CKRUdp::UpdateRTT(DWORD dwSequence)
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUdp::UpdateRTT, Lock m_csLock Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(), Handle(),
                 Peer().Ip(), Peer().Port());
        return -1;
    }
    SEND_BLOCK* pBlock = m_oSndQueue.getBlockBySeq(dwSequence);
    if (pBlock && !std::exchange(pBlock->bSampled, true)) {
        const DWORD dwNow = ZRT_GetTimeTick();
        if (Ahead(dwNow, pBlock->dwFirstSendTick) < kMaxRttSample) {
            m_rtt.Sample(pBlock->dwFirstSendTick, dwNow);
        }
    }
    return 0;
}

// Sending

int CKRUdp::SendTo(const BYTE* pBuf, int iBufLen, const KRUDP_SOCK_ADDR*, DWORD nTimeOut)
{
    const int iResult = QueueMessage(pBuf, iBufLen, nTimeOut);
    SendDataToSocket();
    return iResult;
}

int CKRUdp::QueueMessage(const BYTE* pBuf, int iBufLen, DWORD nTimeOut)
{
    for (uint64_t waited = 0;; waited += kQueueRetryPause) {
        int iRet = 0;
        if (const CGuard lock(m_csLock); lock) {
            iRet = SendData(pBuf, iBufLen);
        } else {
            LogError(
                "[%d]CKRUdp::SendTo, Lock m_csLock Failed, m_iKRUDPHandle[%d], m_wRemoteSessionId[%d], Addr[%s:%d]",
                Handle(), Handle(), m_wRemoteSessionId.load(), Peer().Ip(), Peer().Port());
            return 0;
        }
        if (iRet == 0) {
            return iBufLen;
        }
        if (iRet != KRUDP_NOENOUGH_BUF) {
            LogError("[%d]CKRUdp::SendTo, Failed, m_iKRUDPHandle[%d], iRet[%d], Addr[%s:%d]", Handle(), Handle(), iRet,
                     Peer().Ip(), Peer().Port());
            return -1;
        }
        if (waited == 0) {
            LogError("[%d]CKRUdp::SendTo, KRUDP_NOENOUGH_BUF, m_iKRUDPHandle[%d], nTimeOut[%d], Addr[%s:%d]", Handle(),
                     Handle(), nTimeOut, Peer().Ip(), Peer().Port());
        }
        if (waited >= nTimeOut || IsClosing()) {
            return -1;
        }
        ZRT_Sleep(kQueueRetryPause);
    }
}

int CKRUdp::SendData(const BYTE* pBuf, int iBufLen)
{
    const WORD wRemoteSessionId = m_wRemoteSessionId;
    // After this side's FIN nothing is resent and no acknowledgement is taken.
    if (wRemoteSessionId == kRudpNoSession || m_bFin) {
        LogError("[%d]CKRUdp::SendData, Remote Link Closed, m_wRemoteSessionId[%d], m_iKRUDPHandle[%d], Addr[%s:%d]",
                 Handle(), wRemoteSessionId, Handle(), Peer().Ip(), Peer().Port());
        return -1;
    }
    const RUDP_IDENTITY identity{wRemoteSessionId, static_cast<WORD>(Handle()), Version(), RecognizeCode()};
    const int iRet = m_oSndQueue.InsertDataToSendList(pBuf, iBufLen, identity);
    if (iRet == KRUDP_NOENOUGH_BUF) {
        LogDebug(
            "[%d]CKRUdp::SendData, InsertDataToSendList KRUDP_NOENOUGH_BUF, m_iKRUDPHandle[%d], m_wRemoteSessionId[%d], Addr[%s:%d]",
            Handle(), Handle(), wRemoteSessionId, Peer().Ip(), Peer().Port());
    } else if (iRet != 0) {
        LogError("[%d]CKRUdp::SendData, InsertDataToSendList Failed, m_iKRUDPHandle[%d], Addr[%s:%d], iRet[%d]",
                 Handle(), Handle(), Peer().Ip(), Peer().Port(), iRet);
    }
    return iRet;
}

void CKRUdp::SendProc()
{
    ResendData();
    SendDataToSocket();
}

void CKRUdp::SendDataToSocket()
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUdp::SendDataToSocket, Lock m_csLock Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(),
                 Handle(), Peer().Ip(), Peer().Port());
        return;
    }
    while (SEND_BLOCK* pBlock = m_oSndQueue.getSendBlock()) {
        if (Ahead(pBlock->dwSequence, m_dwWindowBase) > kSendWindow) {
            return;
        }
        pBlock->dwFirstSendTick = pBlock->dwLastSendTick = ZRT_GetTimeTick();
        pBlock->bySendCount = 1;
        if (!m_oKRSocket.SendData(pBlock->packet.View())) {
            LogError(
                "[%d]CKRUdp::SendDataToSocket, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], iDataLen[%d], dwSequence[0x%X]",
                Handle(), Handle(), Peer().Ip(), Peer().Port(), Length(pBlock->packet.View()), pBlock->dwSequence);
            return;
        }
        m_oSndQueue.NextCur();
    }
}

void CKRUdp::ResendData()
{
    if (!IsOpen()) {
        return;
    }
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[%d]CKRUdp::ResendData, Lock m_csLock Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(), Handle(),
                 Peer().Ip(), Peer().Port());
        return;
    }
    SEND_BLOCK* pBlock = m_oSndQueue.GetResendBlock();
    const DWORD dwNow = ZRT_GetTimeTick();
    if (!pBlock || dwNow - pBlock->dwLastSendTick < m_rtt.Rto()) {
        return;
    }
    if (++pBlock->bySendCount >= kGiveUpSendCount) {
        // The peer reads in order, so nothing behind this unit could ever be delivered.
        LogDebug(
            "[%d]CKRUdp::ResendData, UpdateWindow, bySendCount[%d] , m_iKRUDPHandle[%d], m_wRemoteSessionId[%d], Addr[%s:%d]",
            Handle(), pBlock->bySendCount, Handle(), m_wRemoteSessionId.load(), Peer().Ip(), Peer().Port());
        Break();
        return;
    }
    pBlock->dwLastSendTick = dwNow;
    if (!m_oKRSocket.SendData(pBlock->packet.View())) {
        LogError(
            "[%d]CKRUdp::ResendData, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], iDataLen[%d], dwSequence[0x%X]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), Length(pBlock->packet.View()), pBlock->dwSequence);
    }
}

// Closing

int CKRUdp::SendFin()
{
    if (m_bFin.exchange(true)) {
        return 0;
    }
    const RudpControlPacket fin = Control(KRUDP_S_FIN_PACKET);
    if (!m_bClient) {
        if (!m_oKRSocket.SendData(fin.View())) {
            LogError("[%d]CKRUdp::SendFin, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]",
                     Handle(), Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
            return 0;
        }
        return 1;
    }
    for (int iIndex = 0; iIndex < kKRUDPFinTries; ++iIndex) {
        if (!m_oKRSocket.SendData(fin.View())) {
            LogError(
                "[%d]CKRUdp::SendFin, SendData Failed, iIndex[%d], m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]",
                Handle(), iIndex, Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
            return 0;
        }
        ZRT_Sleep(kKRUDPFinPause);
        if (m_bFinRetReceived) {
            break;
        }
    }
    return 1;
}

void CKRUdp::DoFin(std::string_view packet)
{
    const auto head = ParseRudpHead(packet);
    if (!head) {
        LogError("[%d]CKRUdp::DoFin, Invalid Param, pbyData[0x%X], iDataLen[%d]", Handle(), LogPtr(packet.data()),
                 Length(packet));
        return;
    }
    if (head->dwNumber != m_dwRecognizeCode) {
        LogError(
            "[%d]CKRUdp::DoFin, m_iKRUDPHandle[%d], Addr[%s:%d], iRecognizeCode[%u] != m_dwRecognizeCode[%u], dwSequence[0x%X]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), head->dwNumber, RecognizeCode(), head->dwNumber);
        return;
    }
    SendFinRet();
}

void CKRUdp::SendFinRet()
{
    if (m_bFinReceived.exchange(true)) {
        return;
    }
    const RudpControlPacket finRet = Control(KRUDP_S_FIN_RET_PACKET);
    m_wRemoteSessionId = kRudpNoSession;
    if (m_oKRSocket.SendData(finRet.View())) {
        LogDebug("[%d]CKRUdp::SendFinRet, SUCC, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]", Handle(),
                 Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
    } else {
        LogError("[%d]CKRUdp::SendFinRet, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]",
                 Handle(), Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
    }
}

void CKRUdp::DoFinRet(std::string_view packet)
{
    const auto head = ParseRudpHead(packet);
    if (!head) {
        LogError("[%d]CKRUdp::DoFinRet, Invalid Param, pbyData[0x%X], iDataLen[%d]", Handle(), LogPtr(packet.data()),
                 Length(packet));
        return;
    }
    if (head->dwNumber != m_dwRecognizeCode) {
        LogError("[%d]CKRUdp::DoFinRet, m_iKRUDPHandle[%d], Addr[%s:%d], iRecognizeCode[%u] != m_dwRecognizeCode[%u]",
                 Handle(), Handle(), Peer().Ip(), Peer().Port(), head->dwNumber, RecognizeCode());
        return;
    }
    m_bFinRetReceived = true;
}

void CKRUdp::ParseInvalidData(const KRUDP_RUDP_HEAD& head)
{
    // DATA of version 1 carries no code for the peer to copy.
    if (head.dwNumber != m_dwRecognizeCode && !(Version() == 1 && head.dwNumber == kRudpNoRecognizeCode)) {
        LogError(
            "[%d]CKRUdp::ParseInvalidData, m_iKRUDPHandle[%d], Addr[%s:%d], iRecognizeCode[%u] != m_dwRecognizeCode[%u]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), head.dwNumber, RecognizeCode());
        return;
    }
    LogError(
        "[%d]CKRUdp::ParseInvalidData, m_iKRUDPHandle[%d], m_wRemoteSessionId[%d], m_dwRecognizeCode[%u], Addr[%s:%d]",
        Handle(), Handle(), m_wRemoteSessionId.load(), RecognizeCode(), Peer().Ip(), Peer().Port());
    m_wRemoteSessionId = kRudpNoSession;
    m_bFinReceived = true;
    m_bFinRetReceived = true;
}

// Keep-alive

void CKRUdp::CheckDoKeepLive()
{
    if (m_bBroken) {
        return;
    }
    if (m_bClient) {
        ClientDoKeepAlive(ZRT_GetTimeTick());
    } else {
        ServerDoKeepAlive(ZRT_GetTimeTick());
    }
}

void CKRUdp::ClientDoKeepAlive(DWORD dwNow)
{
    const int32_t iSilence = m_silence.Check(dwNow);
    if (iSilence > kClientSilenceLimit) {
        Break();
        LogError(
            "[%d]CKRUdp::CheckDoKeepLive, Timeout, m_iKRUDPHandle[%d], Addr[%s:%d], dwNewTimeTick[%d], m_dwKeepLiveTick[%d]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), dwNow, m_silence.Since());
    } else if (iSilence > kClientHeartAfter) {
        SendHeart();
    }
}

void CKRUdp::ServerDoKeepAlive(DWORD dwNow)
{
    if (m_silence.Check(dwNow) > kKRUDPServerSilenceLimit) {
        Break();
        LogDebug(
            "[%d]CKRUdp::ServerDoKeepAlive, Timeout, m_iKRUDPHandle[%d], Addr[%s:%d], dwNewTimeTick[%d], m_dwKeepLiveTick[%d]",
            Handle(), Handle(), Peer().Ip(), Peer().Port(), dwNow, m_silence.Since());
    }
}

void CKRUdp::SendHeart()
{
    if (m_oKRSocket.SendData(Control(KRUDP_S_HEART_PACKET).View())) {
        LogDebug("[%d]CKRUdp::SendHeart, SUCC, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]", Handle(),
                 Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
    } else {
        LogError("[%d]CKRUdp::SendHeart, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(), Handle(),
                 Peer().Ip(), Peer().Port());
    }
}

void CKRUdp::SendHeartRet()
{
    if (m_oKRSocket.SendData(Control(KRUDP_S_HEART_RET_PACKET).View())) {
        LogDebug("[%d]CKRUdp::SendHeartRet, SUCC, m_iKRUDPHandle[%d], Addr[%s:%d], m_dwRecognizeCode[%u]", Handle(),
                 Handle(), Peer().Ip(), Peer().Port(), RecognizeCode());
    } else {
        LogError("[%d]CKRUdp::SendHeartRet, SendData Failed, m_iKRUDPHandle[%d], Addr[%s:%d]", Handle(), Handle(),
                 Peer().Ip(), Peer().Port());
    }
}

// Giving messages to the owner

void CKRUdp::DeliverRecvData(BYTE* pBuf, int iBufCount, CRecvCallback& callback)
{
    const std::lock_guard lock(m_deliveryLock);
    while (!m_bFin && !IsClosing() && callback.IsSet()) {
        const int iLength = m_oRecvQueue.ReadPacket(pBuf, iBufCount);
        if (iLength == 0) {
            return;
        }
        const DWORD dwMsgType = std::exchange(m_bDelivered, true) ? ENUM_R_LINK_STATUS_DATA : ENUM_R_LINK_STATUS_NEW;
        callback.Call(Peer().MakeRecord(dwMsgType, ENUM_KRUDP_DATA_RELIABLE, Handle(), AsBytes(pBuf, iLength)));
    }
}

void CKRUdp::WaitForDelivery()
{
    const std::lock_guard lock(m_deliveryLock);
}

int CKRUdp::RecvFromWithTimeOut(BYTE* pBuf, int iBufCount, ZRT_ADDR_T* pAddr, DWORD nTimeOut,
                                const CKRUdpBase& endpoint)
{
    *pAddr = Peer().Addr();
    if (const int iLength = m_oRecvQueue.ReadPacket(pBuf, iBufCount); iLength > 0) {
        return iLength;
    }
    if (!endpoint.WaitUnlessClosing(nTimeOut, [this](DWORD dwSlice) { return CondTimeWait(dwSlice) == 0; })) {
        LogTagged(
            kLogTagReliableUdp,
            "[%d]CKRUdp::RecvFromWithTimeOut, CondTimeWait Failed, m_iKRUDPHandle[%d], dwTimeOut[%d], Addr[%s:%d]",
            Handle(), Handle(), nTimeOut, Peer().Ip(), Peer().Port());
        return 0;
    }
    return m_oRecvQueue.ReadPacket(pBuf, iBufCount);
}

}  // namespace Ostrel
