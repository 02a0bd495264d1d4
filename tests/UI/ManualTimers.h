/*
 * Hands out timers that hold their callback until fireAll() is called, and counts those still
 * waiting. The factory and the ManualTimers object share one state, which keeps only weak
 * references, so whoever asked for a timer owns it and destroyed timers drop out by themselves.
 */
#pragma once

#include "UI/Widgets/OneShotTimer.h"

#include <memory>
#include <vector>

namespace kelvo::test {

// One-shot timers that only fire when the test says so, so no test waits for real time.
class ManualTimers {
public:
    OneShotTimer::Factory factory() {
        // Captures the shared state and not `this`, so the factory stays usable after the
        // ManualTimers object is gone.
        return [state = m_state] {
            auto timer = std::make_unique<Timer>();
            state->timers.push_back(timer->alive);
            return timer;
        };
    }

    // Fires every pending timer once.
    void fireAll() {
        for (const auto& weak : m_state->timers)
            if (auto alive = weak.lock())
                alive->owner->fire();
    }

    int pendingCount() const {
        int count = 0;
        for (const auto& weak : m_state->timers)
            if (auto alive = weak.lock(); alive && alive->owner->isPending())
                ++count;
        return count;
    }

private:
    class Timer;
    // Lives as long as its timer does, so a weak reference that still locks means `owner` is
    // valid.
    struct Alive {
        Timer* owner;
    };
    class Timer final : public OneShotTimer {
    public:
        Timer() : alive(std::make_shared<Alive>(Alive{this})) {}
        void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
            lastDelay = delay;
            m_callback = std::move(callback);
        }
        void cancel() override { m_callback = nullptr; }
        bool isPending() const override { return static_cast<bool>(m_callback); }
        void fire() {
            // Emptied before the call, so the timer is no longer pending while the callback runs
            // and the callback may start it again.
            auto callback = std::move(m_callback);
            m_callback = nullptr;
            if (callback)
                callback();
        }
        std::shared_ptr<Alive> alive;
        std::chrono::milliseconds lastDelay{0};

    private:
        std::function<void()> m_callback;
    };
    struct State {
        std::vector<std::weak_ptr<Alive>> timers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kelvo::test
