#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Ostrel {

// Reads numbers and byte runs from a buffer that it does not own, never past its end. A read that does not fit gives
// zero or an empty run, and so does every read after it; ask Ok once, after the last one.
class CByteReader {
public:
    CByteReader(const void* pData, size_t size) : m_rest(static_cast<const char*>(pData), pData ? size : 0) {}
    explicit CByteReader(std::string_view bytes) : m_rest(bytes) {}

    bool Ok() const { return m_bOk; }
    size_t Left() const { return m_rest.size(); }
    size_t Position() const { return m_position; }

    uint8_t U8() { return static_cast<uint8_t>(BigEndian(1)); }
    uint16_t U16BE() { return static_cast<uint16_t>(BigEndian(2)); }
    uint32_t U24BE() { return static_cast<uint32_t>(BigEndian(3)); }
    uint32_t U32BE() { return static_cast<uint32_t>(BigEndian(4)); }
    uint64_t U64BE() { return BigEndian(8); }
    uint16_t U16LE() { return __builtin_bswap16(U16BE()); }
    uint32_t U32LE() { return __builtin_bswap32(U32BE()); }

    // The next bytes, as a view into the buffer.
    std::string_view Bytes(size_t count)
    {
        if (count > m_rest.size()) {
            m_bOk = false;
            m_rest = {};
            return {};
        }
        const std::string_view run = m_rest.substr(0, count);
        m_rest.remove_prefix(count);
        m_position += count;
        return run;
    }
    std::string_view Rest() { return Bytes(Left()); }
    void Skip(size_t count) { Bytes(count); }

    // Leaves pOut untouched when the bytes are not there.
    void CopyTo(void* pOut, size_t count)
    {
        const std::string_view run = Bytes(count);
        if (!run.empty()) {
            std::memcpy(pOut, run.data(), run.size());
        }
    }

private:
    uint64_t BigEndian(size_t width)
    {
        uint64_t value = 0;
        for (const char c : Bytes(width)) {
            value = value << 8 | static_cast<uint8_t>(c);
        }
        return value;
    }

    std::string_view m_rest;
    size_t m_position = 0;
    bool m_bOk = true;
};

}  // namespace Ostrel
