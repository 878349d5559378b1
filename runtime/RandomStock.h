#pragma once

#include <cstdint>

namespace Runtime {

// A thread's supply of bytes from the system's cryptographic generator, drawn from it in batches so that small draws
// seldom cost a system call. A byte is handed out once and then wiped. A child that fork makes starts with an empty
// supply, so that it cannot repeat its parent's bytes.
class CRandomStock {
public:
    static constexpr uint32_t kBatchSize = 512;

    // The calling thread's supply.
    static CRandomStock& OfThisThread();

    // 0, or -1 when the generator fails; draws of more than a batch go to the generator directly.
    int32_t Take(void* pBuffer, uint32_t dwSize);

    // Forgets what is left, as after a fork.
    void Empty();

private:
    bool Refill();

    uint8_t m_byBytes[kBatchSize] = {};
    uint32_t m_dwUsed = kBatchSize;  // bytes at the front that are handed out already
};

}  // namespace Runtime
