#include "src/Base/Transmit/KRUDP/SndQueue.h"

#include "src/Base/Transmit/KRUDP/Protocol.h"
#include "src/Base/Utils/Logging.h"
#include "src/Base/Utils/Text.h"

namespace Ostrel {
namespace {

BYTE UnitPosition(int iUnit, int iCount)
{
    if (iCount == 1) {
        return kRudpWholeMessage;
    }
    if (iUnit == 0) {
        return kRudpFirstUnit;
    }
    return iUnit == iCount - 1 ? kRudpLastUnit : kRudpMiddleUnit;
}

}  // namespace

bool CSndQueue::Locked(const CGuard& lock, const char* pOperation) const
{
    if (!lock) {
        LogError("[0x%X]CSndQueue::%s, Lock m_csLock Failed, m_iKRUDPHandle[%d]", LogPtr(this), pOperation,
                 m_iKRUDPHandle);
    }
    return static_cast<bool>(lock);
}

int CSndQueue::InitQueue(int iKRUDPHandle)
{
    m_iKRUDPHandle = iKRUDPHandle;
    const CGuard lock(m_csLock);
    if (!Locked(lock, __func__)) {
        return -1;
    }
    if (ContructSendList() != 0) {
        LogError("[0x%X]CSndQueue::InitQueue, ContructSendList Failed, m_iKRUDPHandle[%d]", LogPtr(this),
                 m_iKRUDPHandle);
        return -1;
    }
    return 0;
}

void CSndQueue::ReleaseQueue()
{
    const CGuard lock(m_csLock);
    if (Locked(lock, __func__)) {
        m_pool.Release();
        m_dwHeadSeq = m_dwCurSeq = m_dwTailSeq = 0;
        m_dwNeedSeq = 0;
    }
}

int CSndQueue::ContructSendList()
{
    if (!m_pool.Grow()) {
        LogError(
            "[0x%X]CSndQueue::ContructSendList, New Failed, dwOneNewUnitBytes[%d], dwOneNewRecvBytes[%d], m_iKRUDPHandle[%d]",
            LogPtr(this), kChunkRecordBytes, kChunkBufferBytes, m_iKRUDPHandle);
        return KRUDP_NO_MEMORY;
    }
    return 0;
}

int CSndQueue::IncreaseSendList()
{
    if (m_pool.AtLimit()) {
        LogError("[0x%X]CSndQueue::IncreaseSendList, m_iTotalMallocSize[%d] >= m_iSendBufSize[%d], m_iKRUDPHandle[%d]",
                 LogPtr(this), m_pool.TotalSize(), Pool::kLimit, m_iKRUDPHandle);
        return KRUDP_NOENOUGH_BUF;
    }
    return ContructSendList();
}

int CSndQueue::InsertDataToSendList(const BYTE* pbyData, int iDataLength, const RUDP_IDENTITY& identity)
{
    if (!pbyData || iDataLength <= 0) {
        LogError(
            "[0x%X]CSndQueue::InsertDataToSendList, Invalid Param, pbyData[0x%X], iDataLength[%d], m_iKRUDPHandle[%d]",
            LogPtr(this), LogPtr(pbyData), iDataLength, m_iKRUDPHandle);
        return KRUDP_INVALID_PARAM;
    }
    const CGuard lock(m_csLock);
    if (!Locked(lock, __func__)) {
        return -1;
    }
    const std::string_view message = AsBytes(pbyData, iDataLength);
    const int iCount = static_cast<int>((message.size() + kRudpMaxPayload - 1) / kRudpMaxPayload);
    if (iCount > GetFreeCount()) {
        LogError("[0x%X]CSndQueue::InsertDataToSendList, Buffer is Full, iCount[%d], m_iKRUDPHandle[%d]", LogPtr(this),
                 iCount, m_iKRUDPHandle);
        return KRUDP_NOENOUGH_BUF;
    }
    // Growing comes first, so that a failure leaves no part of the message queued.
    while (m_pool.FreeCount() < iCount) {
        if (const int iRet = IncreaseSendList(); iRet != 0) {
            LogError("[0x%X]CSndQueue::InsertDataToSendList, IncreaseSendList Failed, m_iKRUDPHandle[%d]", LogPtr(this),
                     m_iKRUDPHandle);
            return iRet;
        }
    }
    for (int i = 0; i < iCount; ++i) {
        SEND_BLOCK* pBlock = Slot(m_dwTailSeq) = m_pool.Take();
        pBlock->dwSequence = m_dwTailSeq++;
        pBlock->bySendCount = 0;
        pBlock->bSampled = false;
        PackRudpData(pBlock->packet, identity, UnitPosition(i, iCount), pBlock->dwSequence, m_dwNeedSeq - 1,
                     message.substr(i * kRudpMaxPayload, kRudpMaxPayload));
    }
    return 0;
}

int CSndQueue::GetFreeCount()
{
    const CGuard lock(m_csLock);
    return Locked(lock, __func__) ? kCapacity - Ahead(m_dwTailSeq, m_dwHeadSeq) : 0;
}

SEND_BLOCK* CSndQueue::getSendBlock()
{
    const CGuard lock(m_csLock);
    return Locked(lock, __func__) && m_dwCurSeq != m_dwTailSeq ? Slot(m_dwCurSeq) : nullptr;
}

void CSndQueue::NextCur()
{
    const CGuard lock(m_csLock);
    if (Locked(lock, __func__) && m_dwCurSeq != m_dwTailSeq) {
        ++m_dwCurSeq;
    }
}

SEND_BLOCK* CSndQueue::GetResendBlock()
{
    const CGuard lock(m_csLock);
    return Locked(lock, __func__) && m_dwHeadSeq != m_dwCurSeq ? Slot(m_dwHeadSeq) : nullptr;
}

SEND_BLOCK* CSndQueue::getBlockBySeq(DWORD dwSequence)
{
    const CGuard lock(m_csLock);
    return Locked(lock, __func__) && dwSequence - m_dwHeadSeq < m_dwCurSeq - m_dwHeadSeq ? Slot(dwSequence) : nullptr;
}

int CSndQueue::UpdateWindow(DWORD dwSequence)
{
    const CGuard lock(m_csLock);
    if (!Locked(lock, __func__)) {
        return -1;
    }
    while (m_dwHeadSeq != m_dwCurSeq && Ahead(m_dwHeadSeq, dwSequence) <= 0) {
        m_pool.Give(Slot(m_dwHeadSeq++));
    }
    return 0;
}

int CSndQueue::UpdateWindow(std::string_view ackPacket)
{
    const auto head = ParseRudpHead(ackPacket);
    const auto ack = ParseRudpAck(ackPacket);
    if (!head || !ack) {
        LogError("[0x%X]CSndQueue::UpdateWindow, Invalid Param, pbyData[0x%X], iDataLen[%d], m_iKRUDPHandle[%d]",
                 LogPtr(this), LogPtr(ackPacket.data()), Length(ackPacket), m_iKRUDPHandle);
        return -1;
    }
    if (head->byPacketType != KRUDP_S_ACK_PACKET) {
        LogError("[0x%X]CSndQueue::UpdateWindow, Invalid byPacketType[%d], m_iKRUDPHandle[%d]", LogPtr(this),
                 head->byPacketType, m_iKRUDPHandle);
        return -1;
    }
    return UpdateWindow(ack->dwCumulative);
}

}  // namespace Ostrel
