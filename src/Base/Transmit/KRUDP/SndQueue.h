#pragma once

#include <array>
#include <atomic>
#include <string_view>

#include "src/Base/Transmit/KRUDP/Guard.h"
#include "src/Base/Transmit/KRUDP/RudpPacket.h"
#include "src/Base/Transmit/KRUDP/UnitPool.h"

namespace Ostrel {

// Results inside the send path.
constexpr int KRUDP_NO_MEMORY = 10004;
constexpr int KRUDP_INVALID_PARAM = 10005;
constexpr int KRUDP_NOENOUGH_BUF = 10009;

// One DATA unit, built once and kept until it is acknowledged.
struct SEND_BLOCK {
    DWORD dwSequence;
    BYTE bySendCount;
    bool bSampled;  // its round trip has been measured
    DWORD dwLastSendTick;
    DWORD dwFirstSendTick;
    RudpDataPacket packet;
};

// What a session sends: messages cut into numbered units, of which some are in flight and the rest not sent yet.
//
// Any thread may call any operation. A block that was handed out stays readable, acknowledged or not, until the next
// InsertDataToSendList; the session's lock keeps that call and the users of blocks apart.
class CSndQueue {
public:
    // 0 or -1. The handle is for log lines.
    int InitQueue(int iKRUDPHandle);
    void ReleaseQueue();

    // Queues all of the message and gives 0, or none of it and one of the KRUDP_ results.
    int InsertDataToSendList(const BYTE* pbyData, int iDataLength, const RUDP_IDENTITY& identity);

    // The units that can still be queued; 175 when the queue is empty.
    int GetFreeCount();

    // The oldest block that was never sent, or null. NextCur puts it in flight.
    SEND_BLOCK* getSendBlock();
    void NextCur();

    // Among the blocks in flight: the oldest, and the one with that number. Null when there is none.
    SEND_BLOCK* GetResendBlock();
    SEND_BLOCK* getBlockBySeq(DWORD dwSequence);

    // Releases the blocks in flight up to and including that number, or the one that an ACK packet names. 0 or -1.
    int UpdateWindow(DWORD dwSequence);
    int UpdateWindow(std::string_view ackPacket);

    // Units built from now on acknowledge everything below this number.
    void UpdateNeedSeq(DWORD dwNeedSeq) { m_dwNeedSeq = dwNeedSeq; }

private:
    static constexpr int kChunkRecordBytes = 640;
    static constexpr int kChunkBufferBytes = 16 * kRudpMaxDatagram;
    using Pool = CUnitPool<SEND_BLOCK, kChunkRecordBytes + kChunkBufferBytes>;
    static constexpr int kCapacity = Pool::kMaxUnits - 1;

    bool Locked(const CGuard& lock, const char* pOperation) const;
    int ContructSendList();
    int IncreaseSendList();
    SEND_BLOCK*& Slot(DWORD dwSequence) { return m_blocks[dwSequence % m_blocks.size()]; }

    int m_iKRUDPHandle = SDK_INVALID_ID;
    std::atomic<DWORD> m_dwNeedSeq{0};

    CRuntimeMutex m_csLock;  // guards the rest
    Pool m_pool;
    std::array<SEND_BLOCK*, 256> m_blocks{};  // by sequence number
    DWORD m_dwHeadSeq = 0;                    // the oldest that is not acknowledged
    DWORD m_dwCurSeq = 0;                     // the oldest that was never sent
    DWORD m_dwTailSeq = 0;                    // the next to be built
    static_assert(kCapacity == 175);
};

}  // namespace Ostrel
