#pragma once

#include <cstdint>
#include <functional>

#include "runtime/Thread.h"

// Owns one thread and waits for it at destruction. The owner tells the routine to end, and does not call Start or Join
// from two threads at once.
class CJoiningThread {
public:
    CJoiningThread() = default;
    CJoiningThread(CJoiningThread&& other) noexcept;
    CJoiningThread& operator=(CJoiningThread&& other) noexcept;
    ~CJoiningThread() { Join(); }

    // False when the thread cannot be made, or when an earlier one has not been joined.
    bool Start(std::function<void()> routine, uint32_t dwStackSize = ZRT_SMALL_STACK);

    // Does nothing without a thread. Called by the thread itself, it lets go of the thread instead of waiting.
    void Join();

    // True from Start to Join, whether or not the routine has returned.
    bool Joinable() const { return m_hThread != ZRT_INVALID_THREAD; }

    // True on the owned thread, from its first instruction on.
    bool IsSelf() const { return ZRT_Thread_IsSelf(m_hThread); }

private:
    ZRT_HANDLE m_hThread = ZRT_INVALID_THREAD;
};
