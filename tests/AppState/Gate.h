#pragma once

#include <coroutine>
#include <vector>

namespace kelvo::test {

// Holds coroutines of a fake service until the test lets them go, so a test can act (cancel, press
// the shortcut again) while an engine or provider call is still under way. Open by default.
class Gate {
public:
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> handle) { gate->m_waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }
    void close() { m_open = false; }
    // Opens the gate and resumes everything that waits.
    void open() {
        m_open = true;
        releaseAll();
    }
    // Resumes the oldest waiter only; the gate stays as it is.
    bool releaseOne() {
        if (m_waiting.empty())
            return false;
        const auto handle = m_waiting.front();
        m_waiting.erase(m_waiting.begin());
        handle.resume();
        return true;
    }
    void releaseAll() {
        while (releaseOne()) {
        }
    }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

private:
    bool m_open = true;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace kelvo::test
