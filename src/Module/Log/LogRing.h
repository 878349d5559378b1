#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "src/Module/Log/LogModule.h"

namespace Ostrel {

// The lines that wait for the log writer, first in, first out. Each takes its length plus one terminator, and may wrap
// around the end of the ring. Thread-safe.
class CLogRing {
public:
    static constexpr size_t kCapacity = 0x200000;

    // The ring takes lines from Open until Close; what it holds then can still be taken, until Free.
    bool Open();
    void Close();
    void Free();

    // The line must hold no NUL. Gives kLogOk, kLogWriterStopped or kLogRingFull.
    LOG_RESULT Push(std::string_view line);

    // Moves the oldest line, terminated, into a buffer that can hold any line pushed. Empty when there is none.
    std::string_view Pop(char* pLine);

    // Returns once there is a line or the ring is closed.
    void WaitForLine();

private:
    std::condition_variable m_changed;
    std::mutex m_lock;  // guards the rest
    std::unique_ptr<char[]> m_pBytes;
    size_t m_oldest = 0;
    size_t m_used = 0;
    bool m_bOpen = false;
};

}  // namespace Ostrel
