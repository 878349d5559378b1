/*
 * Gathers header bytes one by one until the remaining length is complete, then hands out the body.
 * A body that lies wholly in the input is passed on as a view of it, and one that spans calls is
 * collected in m_body. A finished frame is cleared only at the start of the following Next, which
 * keeps its view usable until then.
 */
#include "src/Base/Transmit/Mqtt/MqttFrameReader.h"

#include <algorithm>
#include <new>

namespace Ostrel {
namespace {

constexpr BYTE kMoreFollows = 0x80;
constexpr BYTE kDigitMask = 0x7F;
constexpr int kDigitBits = 7;

}  // namespace

DWORD EncodeRemainLength(BYTE* pOut, DWORD dwLength)
{
    DWORD dwCount = 0;
    // Seven bits at a time, lowest first: 321 becomes 0xC1, 0x02.
    for (; dwLength > kDigitMask; dwLength >>= kDigitBits) {
        pOut[dwCount++] = static_cast<BYTE>(dwLength | kMoreFollows);
    }
    pOut[dwCount++] = static_cast<BYTE>(dwLength);
    return dwCount;
}

int CMqttFrameReader::GetRemainLength() const
{
    // Byte 0 is the type, so a length needs at least two header bytes.
    if (m_dwHeaderLen < 2 || (m_byHeader[m_dwHeaderLen - 1] & kMoreFollows)) {
        return -1;
    }
    int iLength = 0;
    for (DWORD i = m_dwHeaderLen - 1; i > 0; --i) {
        iLength = iLength << kDigitBits | (m_byHeader[i] & kDigitMask);
    }
    return iLength;
}

CMqttFrameReader::Result CMqttFrameReader::Next(std::string_view& input, SMqttFrame& frame)
{
    if (m_bComplete) {
        Reset();
    }
    while (GetRemainLength() < 0) {
        if (input.empty()) {
            return Result::kNeedMore;
        }
        if (m_dwHeaderLen == kMqttMaxHeaderSize) {
            return Result::kMalformed;
        }
        m_byHeader[m_dwHeaderLen++] = static_cast<BYTE>(input.front());
        input.remove_prefix(1);
    }

    std::string_view body = input.substr(0, BodySize() - m_body.size());
    input.remove_prefix(body.size());
    // Also true once part of the body is kept, so the final piece joins it in m_body.
    if (body.size() < BodySize()) {
        if (!Keep(body)) {
            return Result::kNoMemory;
        }
        if (m_body.size() < BodySize()) {
            return Result::kNeedMore;
        }
        body = {m_body.data(), m_body.size()};
    }
    frame = {m_byHeader[0], m_dwHeaderLen, body};
    m_bComplete = true;
    return Result::kFrame;
}

bool CMqttFrameReader::Keep(std::string_view bytes)
{
    try {
        if (const size_t needed = m_body.size() + bytes.size(); needed > m_body.capacity()) {
            m_body.reserve(std::min<size_t>(2 * needed, BodySize()));
        }
        m_body.insert(m_body.end(), bytes.begin(), bytes.end());
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CMqttFrameReader::Reset()
{
    m_dwHeaderLen = 0;
    // Assigning a new vector releases the memory, which clear() would not.
    m_body = std::vector<char>();
    m_bComplete = false;
}

}  // namespace Ostrel
