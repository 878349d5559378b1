#pragma once

#include <array>
#include <string_view>

#include "src/Base/Transmit/KRUDP/Guard.h"
#include "src/Base/Transmit/KRUDP/RudpPacket.h"
#include "src/Base/Transmit/KRUDP/UnitPool.h"

namespace Ostrel {

// The payload of one received DATA unit.
struct RECV_UNIT {
    DWORD dwSequence;
    BYTE byPosition;
    CFixedPacket<kRudpMaxDatagram> payload;
};

// What a session has received and its owner not read yet: a window of 128 units from the read position on, out of which
// whole messages are read in order. One thread at a time may fill it, while any thread reads.
class CRecvQueue {
public:
    // 0 or -1. The handle is for log lines.
    int InitQueue(int iKRUDPHandle);
    void ReleaseQueue();

    // The unit to fill next, which stays the same until InsertArray has stored it. Null when there is no memory.
    RECV_UNIT* GetEmptyBuffer();

    // Stores the unit from GetEmptyBuffer, unless its number is there already or outside the window: the sender then
    // repeats it until the reader has caught up. With bAdvance, *pNeedSeq moves past the units that are present.
    // 0, or -1 when the lock fails.
    int InsertArray(RECV_UNIT* pUnit, DWORD* pNeedSeq, BOOL bAdvance);

    // Takes the next whole message and returns its length; 0 when there is none. Messages that can never be read are
    // logged and skipped: those without a beginning, longer than the buffer, or of more units than the window has.
    int ReadPacket(BYTE* pbyBuffer, int iBufCount);

    // Whether ReadPacket would take anything.
    bool HasPacket();

private:
    static constexpr DWORD kWindow = 128;
    static constexpr int kChunkRecordBytes = 512;
    static constexpr int kChunkBufferBytes = 16 * kRudpMaxDatagram;
    using Pool = CUnitPool<RECV_UNIT, kChunkBufferBytes>;

    // The units that lie at the read position without a gap, up to the end of a message.
    struct RUN {
        DWORD dwUnits = 0;
        int iBytes = 0;
        bool bBegins = false;
        bool bEnds = false;

        // False while more units may still make it a readable message.
        bool IsSettled() const { return dwUnits > 0 && (bEnds || !bBegins || dwUnits == kWindow); }
    };

    int ContructRecvList();
    RECV_UNIT*& Slot(DWORD dwSequence) { return m_window[dwSequence % kWindow]; }
    RECV_UNIT* Stored(DWORD dwSequence) { return dwSequence - m_dwReadSeq < kWindow ? Slot(dwSequence) : nullptr; }
    RUN NextRun();
    void Consume(const RUN& run, BYTE* pbyBuffer);
    void Discard(const RUN& run, int iBufCount);

    int m_iKRUDPHandle = SDK_INVALID_ID;

    CRuntimeMutex m_csLock;  // guards the rest
    Pool m_pool;
    RECV_UNIT* m_pstCurBlock = nullptr;
    std::array<RECV_UNIT*, kWindow> m_window{};
    DWORD m_dwReadSeq = 0;
    bool m_bDiscarding = false;  // the rest of a skipped message is still to come
};

}  // namespace Ostrel
