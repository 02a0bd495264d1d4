#pragma once

#include <QString>

#include <pulse/pulseaudio.h>

#include <functional>
#include <string>

namespace kelvo {

// A libpulse threaded main loop with one client context, shared by the Pulse backends. Every
// member except the constructor, destructor and lock() must be called with the loop locked (from
// outside the loop thread) or from a libpulse callback (inside it). Context callbacks run on the
// loop thread with the lock held.
class PulseLoop {
public:
    // `events` are the server facilities whose changes reach onEvent; a context that only plays
    // sounds needs none.
    explicit PulseLoop(std::string clientName,
                       pa_subscription_mask_t events = static_cast<pa_subscription_mask_t>(
                           PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER));
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // Holds the loop lock for a scope.
    class Locker {
    public:
        explicit Locker(PulseLoop& loop) : m_loop(loop) { m_loop.lock(); }
        ~Locker() { m_loop.unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        PulseLoop& m_loop;
    };

    // Makes sure the context is connected and ready,
    // reconnecting after a server restart. On failure sets `error` to a sentence for the user.
    bool ensureConnected(QString* error, int timeoutMs);
    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }

    // Waits (releasing the lock meanwhile) until `done` holds or the time is up; false on timeout.
    bool waitUntil(const std::function<bool()>& done, int timeoutMs);
    // Waits for an operation started with a callback that calls signal(); unrefs it. False when
    // the operation was refused, failed or timed out.
    bool finish(pa_operation* operation, int timeoutMs);
    // Wakes a waiter; called from libpulse callbacks.
    void signal() { pa_threaded_mainloop_signal(m_mainloop, 0); }

    // Disconnects the context; the next ensureConnected() connects anew.
    void disconnect() { dropContext(); }

    // Text of the context's last error.
    QString lastError() const;

    // Runs on the loop thread when the context fails or ends after having been ready.
    std::function<void()> onContextLost;
    // Runs on the loop thread for every event of the subscribed facilities.
    std::function<void(pa_subscription_event_type_t, uint32_t index)> onEvent;

    void lock() { pa_threaded_mainloop_lock(m_mainloop); }
    void unlock() { pa_threaded_mainloop_unlock(m_mainloop); }

private:
    void dropContext();
    static void contextStateChanged(pa_context* context, void* self);
    static void contextEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                             void* self);

    std::string m_clientName;
    pa_subscription_mask_t m_events;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    bool m_wasReady = false;
};

} // namespace kelvo
