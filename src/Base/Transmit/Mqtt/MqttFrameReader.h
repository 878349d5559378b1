#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "quarn/types.h"

namespace Ostrel {

constexpr size_t kMqttMaxHeaderSize = 5;
constexpr size_t kMqttMaxBodySize = 268435455;

struct SMqttFrame {
    BYTE byHeader;      // the packet type above its flags
    DWORD dwHeaderLen;  // that byte and the remaining length
    std::string_view body;

    BYTE Type() const { return byHeader >> 4; }
    DWORD Size() const { return dwHeaderLen + static_cast<DWORD>(body.size()); }
};

// Writes the one to four bytes that announce a body of that size, and returns their number.
DWORD EncodeRemainLength(BYTE* pOut, DWORD dwLength);

// Cuts a byte stream into frames. The memory that it holds follows the bytes that have come, not the length that a
// header announces. Not thread-safe.
class CMqttFrameReader {
public:
    enum class Result { kFrame, kNeedMore, kMalformed, kNoMemory };

    // Takes bytes off the front of the input, up to the end of the next frame. The frame is valid until the next call,
    // and no longer than the input. Call again until the result is another.
    Result Next(std::string_view& input, SMqttFrame& frame);

    void Reset();

    // What the frame in progress announced, in all and for its body.
    DWORD FrameSize() const { return m_dwHeaderLen + BodySize(); }
    DWORD BodySize() const { return static_cast<DWORD>(GetRemainLength()); }

private:
    // -1 while the header is incomplete.
    int GetRemainLength() const;
    bool Keep(std::string_view bytes);

    BYTE m_byHeader[kMqttMaxHeaderSize] = {};
    DWORD m_dwHeaderLen = 0;
    std::vector<char> m_body;  // used only for a body that spans deliveries
    bool m_bComplete = false;
};

}  // namespace Ostrel
