/*
 * Implements the delayed call on a single-shot QTimer and hands out instances through a factory.
 * start stores the callback and arms the timer; firing or cancelling empties it, which also
 * releases what it captured.
 */
#include "UI/Widgets/OneShotTimer.h"

#include <QTimer>

namespace kelvo {

namespace {

class QtOneShotTimer final : public OneShotTimer {
public:
    QtOneShotTimer() {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Take the callback first: it may start the timer again.
            auto callback = std::move(m_callback);
            // A moved-from std::function has an unspecified value, so it is emptied explicitly.
            m_callback = nullptr;
            if (callback)
                callback();
        });
    }

    void start(std::chrono::milliseconds delay, std::function<void()> callback) override {
        m_callback = std::move(callback);
        // Starting a running QTimer restarts it with the new delay.
        m_timer.start(delay);
    }
    void cancel() override {
        m_timer.stop();
        m_callback = nullptr;
    }
    bool isPending() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};

} // namespace

OneShotTimer::Factory OneShotTimer::qtFactory() {
    return [] { return std::make_unique<QtOneShotTimer>(); };
}

} // namespace kelvo
