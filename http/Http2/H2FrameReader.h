#pragma once

#include <string>
#include <string_view>

#include "http/Http2/H2Frame.h"

namespace Pellam {

// Assembles frames from bytes as they arrive. Not thread-safe: a connection's receiving thread owns it.
class CH2FrameReader {
public:
    enum class Result {
        NeedMore,  // the bytes are used up
        Frame,
        TooLong,  // the header announces more than kH2MaxPayloadLen; nothing can be read past it
    };

    // Takes bytes from the front, up to the end of one frame. Call it until it gives something other than Frame.
    Result Read(std::string_view& bytes);

    // The last frame whose header was read. After the result Frame it has its payload, until the next Read.
    const H2_FRAME& Frame() const { return m_frame; }
    DWORD AnnouncedLen() const { return m_dwBodyLen; }

private:
    // Returns whether that many bytes of the frame are now held.
    bool Fill(std::string_view& bytes, size_t size);

    std::string m_held;
    bool m_bHandedOut = false;
    H2_FRAME m_frame;
    DWORD m_dwBodyLen = 0;
};

}  // namespace Pellam
