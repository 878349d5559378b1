#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "quarn/types.h"

namespace Pellam {

// The bytes of a request body, followed by a NUL. It grows with what has arrived, not with what was announced, so a
// peer cannot claim memory with a header alone.
class CBodyBuffer {
public:
    // Free memory behind the bytes.
    struct Room {
        BYTE* pData = nullptr;
        size_t size = 0;
    };

    // It does not grow beyond expectedSize unless the bytes need that. FALSE, keeping what it had, without memory.
    // Bytes that were received into the Room are taken where they lie.
    BOOL Append(std::string_view bytes, size_t expectedSize);

    // Where the next bytes may be received, so that Append need not copy them: at least `least` bytes unless
    // expectedSize is smaller, and more once many have arrived. Empty without memory. Valid until the next change.
    Room MakeRoom(size_t least, size_t expectedSize);

    // Clear keeps the memory for the next bytes and Free gives it back.
    void Clear() { m_size = 0; }
    void Free() { *this = {}; }

    // NULL while it is empty. Valid until the next change.
    BYTE* Data() const { return m_size ? reinterpret_cast<BYTE*>(m_pBytes.get()) : nullptr; }
    std::string_view View() const { return {m_pBytes.get(), m_size}; }
    size_t Size() const { return m_size; }
    size_t Capacity() const { return m_capacity; }

private:
    struct Deleter {
        void operator()(char* pBytes) const { std::free(pBytes); }
    };

    bool Grow(size_t capacity);
    bool IsInRoom(std::string_view bytes) const;

    std::unique_ptr<char, Deleter> m_pBytes;  // from realloc, which moves large blocks without copying them
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace Pellam
