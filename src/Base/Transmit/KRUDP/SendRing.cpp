#include "src/Base/Transmit/KRUDP/SendRing.h"

#include <cstring>
#include <new>

namespace Ostrel {

bool CSendRing::Allocate()
{
    m_dwRBufDataLen = 0;
    if (!m_pRSendBuf) {
        m_pRSendBuf.reset(new (std::nothrow) char[kSize]);
    }
    return IsAllocated();
}

void CSendRing::Free()
{
    m_pRSendBuf.reset();
    m_dwRBufDataLen = 0;
}

DWORD CSendRing::Append(const SEND_RECORD& record)
{
    const DWORD dwPosition = m_dwRBufDataLen;
    Store(dwPosition, record);
    m_dwRBufDataLen += kRecordSize + record.wPacketLength;
    return dwPosition;
}

// Records lie at any offset, so they are copied in and out.
SEND_RECORD CSendRing::Load(DWORD dwPosition) const
{
    SEND_RECORD record;
    std::memcpy(&record, &m_pRSendBuf[dwPosition], sizeof(record));
    return record;
}

void CSendRing::Store(DWORD dwPosition, const SEND_RECORD& record)
{
    std::memcpy(&m_pRSendBuf[dwPosition], &record, sizeof(record));
}

void CSendRing::DropBefore(DWORD dwPosition)
{
    if (dwPosition == 0) {
        return;
    }
    m_dwRBufDataLen -= dwPosition;
    std::memmove(m_pRSendBuf.get(), m_pRSendBuf.get() + dwPosition, m_dwRBufDataLen);
}

}  // namespace Ostrel
