#pragma once

#include <cstddef>
#include <memory>

#include "quarn/types.h"

namespace Ostrel {

// What the sender knows of one link packet.
struct SEND_RECORD {
    WORD wPacketLength;
    BYTE bySendCount;  // 0: queued, never sent
    bool bFastResend;  // it was resent, so an acknowledgement may belong to either transmission
    bool bRttMeasured;
    DWORD dwSequence;
    DWORD dwReportWeight;  // grows with each acknowledgement that lists it as missing
    DWORD dwLastSendTick;
    DWORD dwFirstSendTick;
};

// The link packets that are not acknowledged yet, oldest first: one block of memory in which each packet lies behind
// its record. Not thread-safe.
class CSendRing {
public:
    static constexpr DWORD kSize = 0x200000;
    static constexpr DWORD kRecordSize = 28;  // what each packet costs beyond its own bytes
    static_assert(sizeof(SEND_RECORD) <= kRecordSize);

    // Leaves an empty ring. False when there is no memory.
    bool Allocate();
    void Free();
    bool IsAllocated() const { return m_pRSendBuf != nullptr; }

    DWORD Used() const { return m_dwRBufDataLen; }
    bool HasRoom(size_t packetLength) const { return kRecordSize + packetLength <= kSize - m_dwRBufDataLen; }

    // A record is named by its position, which holds until the next DropBefore.
    // Append needs HasRoom; the caller then fills in Packet(position).
    DWORD Append(const SEND_RECORD& record);
    SEND_RECORD Load(DWORD dwPosition) const;
    void Store(DWORD dwPosition, const SEND_RECORD& record);
    char* Packet(DWORD dwPosition) { return &m_pRSendBuf[dwPosition + kRecordSize]; }
    void DropBefore(DWORD dwPosition);

    // Calls visit(SEND_RECORD&, char* pPacket) from the oldest record on, and keeps its changes, until it returns
    // false. Returns the position at which that happened, or Used().
    template <typename Visit>
    DWORD Walk(Visit visit)
    {
        DWORD dwPosition = 0;
        while (dwPosition < m_dwRBufDataLen) {
            SEND_RECORD record = Load(dwPosition);
            const bool bGoOn = visit(record, Packet(dwPosition));
            Store(dwPosition, record);
            if (!bGoOn) {
                break;
            }
            dwPosition += kRecordSize + record.wPacketLength;
        }
        return dwPosition;
    }

private:
    std::unique_ptr<char[]> m_pRSendBuf;
    DWORD m_dwRBufDataLen = 0;
};

}  // namespace Ostrel
