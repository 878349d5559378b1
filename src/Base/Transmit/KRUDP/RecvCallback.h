#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "src/Base/Transmit/KRUDP/KRUDPTypes.h"

namespace Ostrel {

// An owner's receive callback, which several threads call while another may replace it.
class CRecvCallback {
public:
    // Returns when no call of an earlier callback is running. From inside a call it returns at once: two threads of an
    // endpoint could otherwise wait for each other.
    void Set(KRUDP_RECV_CB fnRecvCB, void* pUserData);

    bool IsSet() const { return m_fnRecvCB.load() != nullptr; }

    // Does nothing without a callback. No lock is held during the call.
    void Call(KRUDP_RECV_DATA record);

private:
    // Lives on the stack of the calling thread.
    struct RUNNING_CALL {
        uint32_t dwThreadId;
        uint64_t generation;
        RUNNING_CALL* pNext;
    };

    template <typename Test>
    bool AnyRunning(Test test) const;

    std::mutex m_mutex;  // guards the rest
    std::condition_variable m_callEnded;
    std::atomic<KRUDP_RECV_CB> m_fnRecvCB{nullptr};
    void* m_pUserData = nullptr;
    uint64_t m_generation = 0;
    RUNNING_CALL* m_pRunning = nullptr;
};

}  // namespace Ostrel
