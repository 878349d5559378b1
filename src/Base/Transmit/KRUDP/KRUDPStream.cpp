#include "src/Base/Transmit/KRUDP/KRUDPStream.h"

#include "src/Base/Transmit/Datagram.h"
#include "src/Base/Transmit/KRUDP/Protocol.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {
namespace {

// An acknowledgement goes out when the packets since the last one weigh kAckNow.
constexpr DWORD kAckNow = 2;
constexpr DWORD kAckWithNext = 1;

}  // namespace

void CKRUDPStream::SetRemoteIP(const ZRT_ADDR_T* pRemoteAddr)
{
    if (!pRemoteAddr) {
        LogError("[0x%X]CKRUDPStream::SetRemoteIP, NULL == pRemoteAddr", LogPtr(this));
        return;
    }
    m_remoteAddr = *pRemoteAddr;
}

void CKRUDPStream::SetRecvCallback(DataCallback fnRecvCB, void* pUser)
{
    m_fnRecvCB = fnRecvCB;
    m_pUser = pUser;
}

void CKRUDPStream::PushDateToGetStreamCB(std::string_view packet)
{
    auto data = ParseLinkData(packet);
    if (m_bStopped || !data) {
        return;
    }
    const CGuard lock(m_csRUDPBuf);
    if (!lock) {
        LogError("[0x%X]CKRUDPStream::PushDateToGetStreamCB, Lock m_csRUDPBuf Failed, syserror[%d]", LogPtr(this),
                 ZRT_GetSystemLastError());
        return;
    }
    if (Ahead(data->dwSequence, m_dwRecvMaxSeq) > 0) {
        m_dwRecvMaxSeq = data->dwSequence;
    }
    if (data->dwSequence != m_dwNeedSeq) {
        if (Ahead(data->dwSequence, m_dwNeedSeq) > 0) {
            m_sortBuffer.Insert(*data);
        }
        SendAck(kAckNow);
        return;
    }
    for (; data && !m_bStopped; data = m_sortBuffer.Take(++m_dwNeedSeq)) {
        CallbackVideoData(*data);
    }
    SendAck(m_bMoreAcks ? kAckNow : kAckWithNext);
}

void CKRUDPStream::CallbackVideoData(const LINK_DATA& data)
{
    if (m_dwCheckSeq != data.dwSequence) {
        LogDebug(
            "[0x%X]CKRUDPStream::CallbackVideoData, m_dwCheckSeq[%d] != dwSeq[%d], dwDataLen[%d], dwType[%d], m_dwSortBufSize[%d]",
            LogPtr(this), m_dwCheckSeq, data.dwSequence, Length(data.payload), kLinkData, m_sortBuffer.NodeCount());
    }
    m_dwCheckSeq = data.dwSequence + 1;
    if (!m_fnRecvCB) {
        return;
    }
    LogTagged(
        kLogTagReliableUdp,
        "[0x%X]CKRUDPStream::CallbackVideoData, m_fnRecvCB, dwSeq[%d], dwDataLen[%d], dwType[%d], m_dwSortBufSize[%d]",
        LogPtr(this), data.dwSequence, Length(data.payload), kLinkData, m_sortBuffer.NodeCount());
    if (m_fnRecvCB(data.payload, m_bFirstDataTaken ? ENUM_R_LINK_STATUS_DATA : ENUM_R_LINK_STATUS_NEW, m_pUser)) {
        m_bFirstDataTaken = true;
    }
}

LINK_ACK_LIST CKRUDPStream::GenerateSeqTableByNode() const
{
    LogTagged(kLogTagReliableUdp, "[0x%X]CKRUDPStream::GenerateSeqTableByNode, m_dwRecvMaxSeq[%d], dwNeedSeq[%d]",
              LogPtr(this), m_dwRecvMaxSeq, m_dwNeedSeq);
    LINK_ACK_LIST list{2, {m_dwRecvMaxSeq, m_dwNeedSeq}};
    m_sortBuffer.ListMissing(m_dwNeedSeq, list);
    return list;
}

void CKRUDPStream::SendAck(DWORD dwWeight)
{
    m_dwAckWeight += dwWeight;
    if (m_dwAckWeight < kAckNow || m_bStopped) {
        return;
    }
    m_dwAckWeight = 0;
    const LINK_ACK_LIST list = GenerateSeqTableByNode();
    const int iAckNum = static_cast<int>(list.count);
    m_bMoreAcks = iAckNum > 2;

    const LinkControlPacket ack = PackLinkAck(m_wRemoteLink, m_dwRecognizeCode, list);
    const int iTotalLen = Length(ack.View());
    if (SendDatagram(m_stSock, ack.View().data(), iTotalLen, m_remoteAddr) != iTotalLen) {
        LogError(
            "[0x%X]CKRUDPStream::SendAck, ZRT_SendTo Failed, m_stSock[%d], dwTotalLen[%d], dwAckNum[%d], syserror[%d]",
            LogPtr(this), m_stSock, iTotalLen, iAckNum, ZRT_GetSystemLastError());
        return;
    }
    LogTagged(kLogTagReliableUdp,
              "[0x%X]CKRUDPStream::SendAck, ZRT_SendTo SUCC, m_stSock[%d], dwTotalLen[%d], dwAckNum[%d]", LogPtr(this),
              m_stSock, iTotalLen, iAckNum);
}

}  // namespace Ostrel
