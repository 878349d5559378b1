#pragma once

#include <atomic>
#include <cstdint>

namespace Ostrel {

// Counts the threads or work items that are using something, so that its owner can turn new ones away and wait for
// the rest before tearing it down. Entering and leaving never block, may nest, and need not be on the same thread.
// The gate may be destroyed as soon as CloseAndDrain has returned. A new gate is open.
class CGate {
public:
    // False when the gate is closed; otherwise Leave has to follow.
    [[nodiscard]] bool Enter()
    {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        while (!(state & kClosed)) {
            if (m_state.compare_exchange_weak(state, state + 1)) {
                return true;
            }
        }
        return false;
    }
    void Leave() { --m_state; }

    void Open() { m_state &= ~kClosed; }
    void Close() { m_state |= kClosed; }

    // Waits until everybody has left, so the caller must not be inside itself.
    void CloseAndDrain();

private:
    static constexpr uint32_t kClosed = 0x80000000;

    std::atomic<uint32_t> m_state{0};  // kClosed, and the count in the bits below it
};

// Stays inside a gate for a scope; false when the gate was closed.
class CGatePass {
public:
    explicit CGatePass(CGate& gate) : m_pGate(gate.Enter() ? &gate : nullptr) {}
    CGatePass(const CGatePass&) = delete;
    CGatePass& operator=(const CGatePass&) = delete;
    ~CGatePass()
    {
        if (m_pGate) {
            m_pGate->Leave();
        }
    }

    explicit operator bool() const { return m_pGate != nullptr; }

private:
    CGate* const m_pGate;
};

}  // namespace Ostrel
