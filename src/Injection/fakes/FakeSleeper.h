#pragma once

#include "Injection/Sleeper.h"

#include <coroutine>
#include <vector>

namespace kelvo {

// A virtual clock for tests: sleeps complete only when the test advances time, in deadline order,
// and `now()` reads the deadline of the sleep being completed, so observers can timestamp events.
class FakeSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(std::chrono::milliseconds duration) override;

    std::chrono::milliseconds now() const { return m_now; }

    // Moves the clock forward by `duration`, completing every sleep that falls due on the way.
    void advance(std::chrono::milliseconds duration);

    // Completes sleeps until none is left (sleeps started on the way included).
    void runUntilIdle();

    int pendingCount() const { return static_cast<int>(m_pending.size()); }

    // Every duration asked for, in the order asked.
    const std::vector<std::chrono::milliseconds>& requested() const { return m_requested; }

private:
    struct Pending {
        std::chrono::milliseconds deadline;
        quint64 sequence;
        std::coroutine_handle<> handle;
    };
    struct Wait {
        FakeSleeper* sleeper;
        std::chrono::milliseconds deadline;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        void await_resume() const noexcept {}
    };
    bool completeNext(std::chrono::milliseconds limit);

    std::chrono::milliseconds m_now{0};
    quint64 m_sequence = 0;
    std::vector<Pending> m_pending;
    std::vector<std::chrono::milliseconds> m_requested;
};

} // namespace kelvo
