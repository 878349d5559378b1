#include "src/Base/Transmit/KRUDP/RecvQueue.h"

#include <algorithm>
#include <utility>

#include "src/Base/Transmit/KRUDP/Protocol.h"
#include "src/Base/Utils/Logging.h"

namespace Ostrel {

int CRecvQueue::InitQueue(int iKRUDPHandle)
{
    m_iKRUDPHandle = iKRUDPHandle;
    const CGuard lock(m_csLock);
    if (!lock || ContructRecvList() != 0) {
        LogError("[0x%X]CRecvQueue::InitQueue, ContructRecvList Failed, m_iKRUDPHandle[%d]", LogPtr(this),
                 m_iKRUDPHandle);
        return -1;
    }
    return 0;
}

void CRecvQueue::ReleaseQueue()
{
    const CGuard lock(m_csLock);
    m_pool.Release();
    m_pstCurBlock = nullptr;
    m_window = {};
    m_dwReadSeq = 0;
    m_bDiscarding = false;
}

int CRecvQueue::ContructRecvList()
{
    if (!m_pool.Grow()) {
        LogError(
            "[0x%X]CRecvQueue::ContructRecvList, New Failed, dwOneNewUnitBytes[%d], dwOneNewRecvBytes[%d], m_iKRUDPHandle[%d]",
            LogPtr(this), kChunkRecordBytes, kChunkBufferBytes, m_iKRUDPHandle);
        return -1;
    }
    return 0;
}

RECV_UNIT* CRecvQueue::GetEmptyBuffer()
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[0x%X]CRecvQueue::GetEmptyBuffer, Lock m_csLock Failed, m_iKRUDPHandle[%d]", LogPtr(this),
                 m_iKRUDPHandle);
        return nullptr;
    }
    if (m_pstCurBlock) {
        return m_pstCurBlock;
    }
    if (m_pool.FreeCount() == 0) {
        if (m_pool.AtLimit()) {
            LogError(
                "[0x%X]CRecvQueue::GetEmptyBuffer, m_iTotalMallocSize[%d] >= m_iRecvBufSize[%d], m_iKRUDPHandle[%d]",
                LogPtr(this), m_pool.TotalSize(), Pool::kLimit, m_iKRUDPHandle);
        } else if (ContructRecvList() != 0) {
            LogError("[0x%X]CRecvQueue::IncreaseRecvList, ContructRecvList Failed, m_iKRUDPHandle[%d]", LogPtr(this),
                     m_iKRUDPHandle);
        }
    }
    m_pstCurBlock = m_pool.Take();
    return m_pstCurBlock;
}

int CRecvQueue::InsertArray(RECV_UNIT* pUnit, DWORD* pNeedSeq, BOOL bAdvance)
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[0x%X]CRecvQueue::InsertArray, Lock m_csLock Failed, m_iKRUDPHandle[%d], syserror[%d]", LogPtr(this),
                 m_iKRUDPHandle, ZRT_GetSystemLastError());
        return -1;
    }
    if (pUnit->dwSequence - m_dwReadSeq >= kWindow) {
        return 0;
    }
    RECV_UNIT*& pSlot = Slot(pUnit->dwSequence);
    if (pSlot) {
        LogDebug(
            "[0x%X]CRecvQueue::InsertArray, The Seq is Already Exist, Drop the Packet, dwSequence[%d], dwSlotSeq[%d], m_iKRUDPHandle[%d]",
            LogPtr(this), pUnit->dwSequence, pSlot->dwSequence, m_iKRUDPHandle);
        return 0;
    }
    pSlot = pUnit;
    m_pstCurBlock = nullptr;
    while (bAdvance && Stored(*pNeedSeq)) {
        ++*pNeedSeq;
    }
    return 0;
}

CRecvQueue::RUN CRecvQueue::NextRun()
{
    RUN run;
    while (const RECV_UNIT* pUnit = run.bEnds ? nullptr : Stored(m_dwReadSeq + run.dwUnits)) {
        const bool bWhole = pUnit->byPosition == kRudpWholeMessage;
        if (run.dwUnits++ == 0) {
            run.bBegins = bWhole || pUnit->byPosition == kRudpFirstUnit;
        }
        run.bEnds = bWhole || pUnit->byPosition == kRudpLastUnit;
        run.iBytes += Length(pUnit->payload.View());
    }
    return run;
}

bool CRecvQueue::HasPacket()
{
    const CGuard lock(m_csLock);
    return lock && NextRun().IsSettled();
}

int CRecvQueue::ReadPacket(BYTE* pbyBuffer, int iBufCount)
{
    const CGuard lock(m_csLock);
    if (!lock) {
        LogError("[0x%X]CRecvQueue::ReadPacket, Lock m_csLock Failed, m_iKRUDPHandle[%d]", LogPtr(this),
                 m_iKRUDPHandle);
        return 0;
    }
    if (!pbyBuffer || iBufCount <= 0) {
        LogError("[0x%X]CRecvQueue::ReadPacket, Invalid Param, pbyBuffer[0x%X], iBufCount[%d], m_iKRUDPHandle[%d]",
                 LogPtr(this), LogPtr(pbyBuffer), iBufCount, m_iKRUDPHandle);
        return 0;
    }
    for (RUN run = NextRun(); run.IsSettled(); run = NextRun()) {
        if (run.bBegins && run.bEnds && run.iBytes > 0 && run.iBytes <= iBufCount) {
            Consume(run, pbyBuffer);
            return run.iBytes;
        }
        Discard(run, iBufCount);
    }
    return 0;
}

void CRecvQueue::Consume(const RUN& run, BYTE* pbyBuffer)
{
    for (DWORD i = 0; i < run.dwUnits; ++i) {
        RECV_UNIT* pUnit = std::exchange(Slot(m_dwReadSeq++), nullptr);
        if (pbyBuffer) {
            const std::string_view payload = pUnit->payload.View();
            pbyBuffer = std::copy(payload.begin(), payload.end(), pbyBuffer);
        }
        m_pool.Give(pUnit);
    }
    m_bDiscarding = !run.bEnds;
}

void CRecvQueue::Discard(const RUN& run, int iBufCount)
{
    const int iReadPos = static_cast<int>(m_dwReadSeq % kWindow);
    if (!run.bBegins) {
        if (!m_bDiscarding) {
            LogError(
                "[0x%X]CRecvQueue::ReadPacket, Packet with No Begin Unit, Drop It, iBufCount[%d], m_dwReadPos[%d], m_iKRUDPHandle[%d]",
                LogPtr(this), iBufCount, iReadPos, m_iKRUDPHandle);
        }
    } else if (run.iBytes > iBufCount) {
        LogError("[0x%X]CRecvQueue::ReadPacket, Data Length[%d] > Buffer Length[%d], m_iKRUDPHandle[%d]", LogPtr(this),
                 run.iBytes, iBufCount, m_iKRUDPHandle);
    } else {
        LogError(
            "[0x%X]CRecvQueue::ReadPacket, Invalid Data, iDataLen[%d], pbyData[0x%X], m_dwReadPos[%d], m_iKRUDPHandle[%d]",
            LogPtr(this), run.iBytes, LogPtr(Slot(m_dwReadSeq)), iReadPos, m_iKRUDPHandle);
    }
    Consume(run, nullptr);
    if (run.bEnds) {
        LogDebug("[0x%X]CRecvQueue::ReadPacket, Drop an Error Pack, iBufCount[%d], m_iKRUDPHandle[%d]", LogPtr(this),
                 iBufCount, m_iKRUDPHandle);
    }
}

}  // namespace Ostrel
