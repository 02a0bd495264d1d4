/*
 * Runs one libpulse client context on a threaded main loop and turns its asynchronous replies into
 * blocking calls with a time limit. ensureConnected() builds the context and sleeps in waitUntil()
 * until a callback on the loop thread signals; finish() waits for single operations the same way.
 * Both threads share the context and the ready flag under the loop lock, which is released only
 * while a waiter sleeps. Later state changes and server events go out through the two hooks.
 */
#include "Platform/Pulse/PulseLoop.h"

#include <pulse/rtclock.h>

#include <utility>

namespace kelvo {

namespace {

// Lives on the stack of waitUntil(), so the timer pointing at it must be freed before that call
// returns.
struct Timeout {
    PulseLoop* loop = nullptr;
    bool expired = false;
};

void timeoutExpired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* timeout = static_cast<Timeout*>(userdata);
    timeout->expired = true;
    timeout->loop->signal();
}

} // namespace

PulseLoop::PulseLoop(std::string clientName, pa_subscription_mask_t events)
    : m_clientName(std::move(clientName)), m_events(events), m_mainloop(pa_threaded_mainloop_new()) {
    // The loop thread idles until a context is connected; starting it now keeps every later call
    // under the lock.
    m_started = m_mainloop != nullptr && pa_threaded_mainloop_start(m_mainloop) >= 0;
}

PulseLoop::~PulseLoop() {
    if (m_mainloop == nullptr) {
        return;
    }
    // The context goes under the lock, but the lock must be released before the stop, which waits
    // for the loop thread to end. A loop that never started has no thread to lock out.
    if (m_started) {
        lock();
        dropContext();
        unlock();
        pa_threaded_mainloop_stop(m_mainloop);
    } else {
        dropContext();
    }
    pa_threaded_mainloop_free(m_mainloop);
}

void PulseLoop::dropContext() {
    if (m_context == nullptr) {
        return;
    }
    // Callbacks go first: disconnecting changes the context's state, and a deliberate drop would
    // otherwise reach onContextLost as a lost server.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_wasReady = false;
}

bool PulseLoop::ensureConnected(QString* error, int timeoutMs) {
    const auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error =
                QStringLiteral("Couldn\u2019t reach the sound server (%1). Check that PulseAudio or PipeWire "
                               "is running.")
                    .arg(why);
        }
        // The reason is already text here; lastError() needs the context that this frees.
        dropContext();
        return false;
    };
    if (m_mainloop == nullptr) {
        return fail(QStringLiteral("no main loop"));
    }
    if (!m_started) {
        return fail(QStringLiteral("its event thread did not start"));
    }
    if (m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        return true;
    }
    // A context that failed or ended cannot be connected again, so each attempt starts with a new
    // one.
    dropContext();

    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), m_clientName.c_str());
    if (m_context == nullptr) {
        return fail(QStringLiteral("no client context"));
    }
    pa_context_set_state_callback(m_context, &PulseLoop::contextStateChanged, this);
    pa_context_set_subscribe_callback(m_context, &PulseLoop::contextEvent, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return fail(lastError());
    }
    // Intermediate states such as connecting or authorizing keep the wait going; only ready or a
    // failed or ended context settles it.
    const bool settled = waitUntil(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeoutMs);
    if (!settled) {
        return fail(QStringLiteral("no answer"));
    }
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY) {
        return fail(lastError());
    }
    // Set only once ready, so a failure during the attempt is reported by the return value alone
    // and not through onContextLost as well.
    m_wasReady = true;
    if (m_events == PA_SUBSCRIPTION_MASK_NULL) {
        return true;
    }
    // This wait gets the full limit again: with 1000 ms, connecting and subscribing may take about
    // 2000 ms together.
    if (!finish(pa_context_subscribe(
                    m_context, m_events,
                    [](pa_context*, int, void* self) { static_cast<PulseLoop*>(self)->signal(); }, this),
                timeoutMs)) {
        return fail(lastError());
    }
    return true;
}

bool PulseLoop::waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) {
        return true;
    }
    Timeout timeout{this, false};
    pa_time_event* event = nullptr;
    if (m_context != nullptr) {
        event = pa_context_rttime_new(m_context, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutMs) * 1000,
                                      &timeoutExpired, &timeout);
    }
    // One signal wakes waiters for many reasons, so the condition is tested again after each
    // wake-up.
    while (!done() && !timeout.expired) {
        pa_threaded_mainloop_wait(m_mainloop);
    }
    if (event != nullptr) {
        pa_threaded_mainloop_get_api(m_mainloop)->time_free(event);
    }
    // Asked once more, so a condition met just as the time ran out still counts as success.
    return done();
}

bool PulseLoop::finish(pa_operation* operation, int timeoutMs) {
    if (operation == nullptr) {
        return false;
    }
    const bool done = waitUntil(
        [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutMs);
    const bool ok = done && pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done) {
        // Cancelling keeps a late reply from calling back with user data that may be gone once the
        // caller returns.
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return ok;
}

QString PulseLoop::lastError() const {
    const int code = m_context != nullptr ? pa_context_errno(m_context) : PA_ERR_CONNECTIONREFUSED;
    return QString::fromUtf8(pa_strerror(code));
}

void PulseLoop::contextStateChanged(pa_context* context, void* self) {
    auto* loop = static_cast<PulseLoop*>(self);
    loop->signal();
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && loop->m_wasReady) {
        // Cleared before the hook runs, so one outage is reported once.
        loop->m_wasReady = false;
        if (loop->onContextLost) {
            loop->onContextLost();
        }
    }
}

void PulseLoop::contextEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
    auto* loop = static_cast<PulseLoop*>(self);
    if (loop->onEvent) {
        loop->onEvent(type, index);
    }
}

} // namespace kelvo
