#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Ostrel {

// A datagram of at most N bytes, built in place: unlike CByteWriter it neither allocates nor throws, which the packet
// paths must not. Numbers are big-endian. What does not fit is cut off. Calls chain.
template <size_t N>
class CFixedPacket {
public:
    CFixedPacket& U8(uint8_t value) { return Number(value, 1); }
    CFixedPacket& U16(uint16_t value) { return Number(value, 2); }
    CFixedPacket& U32(uint32_t value) { return Number(value, 4); }

    CFixedPacket& Bytes(std::string_view bytes)
    {
        m_size += bytes.copy(m_bytes + m_size, N - m_size);
        return *this;
    }

    void Clear() { m_size = 0; }
    std::string_view View() const { return {m_bytes, m_size}; }

private:
    CFixedPacket& Number(uint32_t value, size_t width)
    {
        while (width-- > 0 && m_size < N) {
            m_bytes[m_size++] = static_cast<char>(value >> (8 * width));
        }
        return *this;
    }

    size_t m_size = 0;
    char m_bytes[N] = {};
};

}  // namespace Ostrel
