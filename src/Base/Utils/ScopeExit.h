#pragma once

#include <utility>

namespace Ostrel {

// Runs an action when the scope is left, unless it was dismissed.
template <typename Action>
class CScopeExit {
public:
    explicit CScopeExit(Action action) : m_action(std::move(action)) {}
    CScopeExit(const CScopeExit&) = delete;
    CScopeExit& operator=(const CScopeExit&) = delete;
    ~CScopeExit()
    {
        if (m_bArmed) {
            m_action();
        }
    }

    void Dismiss() { m_bArmed = false; }

private:
    Action m_action;
    bool m_bArmed = true;
};

}  // namespace Ostrel
