#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Ostrel {

// Builds a message in a buffer of its own, which grows as needed. Calls chain.
class CByteWriter {
public:
    CByteWriter() = default;
    explicit CByteWriter(size_t expectedSize) { m_bytes.reserve(expectedSize); }

    CByteWriter& U8(uint8_t value) { return BigEndian(value, 1); }
    CByteWriter& U16BE(uint16_t value) { return BigEndian(value, 2); }
    CByteWriter& U24BE(uint32_t value) { return BigEndian(value, 3); }
    CByteWriter& U32BE(uint32_t value) { return BigEndian(value, 4); }
    CByteWriter& U64BE(uint64_t value) { return BigEndian(value, 8); }
    CByteWriter& U16LE(uint16_t value) { return U16BE(__builtin_bswap16(value)); }
    CByteWriter& U32LE(uint32_t value) { return U32BE(__builtin_bswap32(value)); }

    CByteWriter& Bytes(std::string_view bytes)
    {
        m_bytes.append(bytes);
        return *this;
    }
    CByteWriter& Bytes(const void* pData, size_t size) { return Bytes({static_cast<const char*>(pData), size}); }
    CByteWriter& Zeros(size_t count)
    {
        m_bytes.append(count, '\0');
        return *this;
    }

    // Valid until the next write.
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_bytes.data()); }
    std::string_view View() const { return m_bytes; }
    size_t Size() const { return m_bytes.size(); }

    // Hands the message over and leaves the writer empty.
    std::string Take() { return std::exchange(m_bytes, {}); }

private:
    CByteWriter& BigEndian(uint64_t value, size_t width)
    {
        while (width-- > 0) {
            m_bytes.push_back(static_cast<char>(value >> (8 * width)));
        }
        return *this;
    }

    std::string m_bytes;
};

}  // namespace Ostrel
