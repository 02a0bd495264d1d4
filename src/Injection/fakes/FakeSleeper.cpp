/*
 * Parks each sleeping coroutine with its deadline and resumes it from inside advance() or
 * runUntilIdle(), on the caller's stack.
 */
#include "Injection/fakes/FakeSleeper.h"

#include <algorithm>

namespace kelvo {

QCoro::Task<void> FakeSleeper::sleep(std::chrono::milliseconds duration) {
    m_requested.push_back(duration);
    co_await Wait{this, m_now + duration};
}

void FakeSleeper::Wait::await_suspend(std::coroutine_handle<> handle) {
    sleeper->m_pending.push_back({deadline, sleeper->m_sequence++, handle});
}

bool FakeSleeper::completeNext(std::chrono::milliseconds limit) {
    auto next = std::min_element(m_pending.begin(), m_pending.end(), [](const Pending& a, const Pending& b) {
        // Equal deadlines complete in the order the sleeps began.
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
    });
    if (next == m_pending.end() || next->deadline > limit)
        return false;
    // Copied and erased before resuming, since the resumed coroutine may sleep again and grow the
    // vector, invalidating `next`.
    const Pending due = *next;
    m_pending.erase(next);
    m_now = std::max(m_now, due.deadline);
    due.handle.resume();
    return true;
}

void FakeSleeper::advance(std::chrono::milliseconds duration) {
    const auto target = m_now + duration;
    // Sleeps started on the way count too: advance(400) from 0 completes one due at 50 and the 350
    // ms sleep it then starts.
    while (completeNext(target)) {
    }
    m_now = target;
}

void FakeSleeper::runUntilIdle() {
    while (completeNext(std::chrono::milliseconds::max())) {
    }
}

} // namespace kelvo
