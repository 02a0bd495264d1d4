#include "Platform/Pulse/PulseAudioOutput.h"

#include "Platform/Pulse/PulseLoop.h"

#include <QLoggingCategory>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcSounds, "com.brisklander.kelvo.sounds")

// How long the worker waits for the server to answer a connection.
constexpr int kConnectTimeoutMs = 1000;
// A cue that could not be sent within this time would arrive too late to mean anything.
constexpr auto kStaleAfter = std::chrono::milliseconds(400);
// Clips waiting for the worker, and clips playing at once; beyond that the oldest waiting one
// goes, or the new one is dropped.
constexpr std::size_t kMaxQueued = 8;
constexpr std::size_t kMaxPlaying = 6;

struct Pending {
    std::vector<float> samples;
    int sampleRate = 0;
    std::chrono::steady_clock::time_point queued;
};

} // namespace

struct PulseAudioOutput::State {
    // One playback stream and the clip it plays; lives from connect until the stream ends.
    struct Playback {
        State* owner = nullptr;
        pa_stream* stream = nullptr;
        std::vector<float> samples;
    };

    PulseLoop loop{"Voxtrel", PA_SUBSCRIPTION_MASK_NULL};
    std::set<Playback*> playing; // guarded by the loop lock

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Pending> queue;
    bool quitting = false;

    std::atomic<bool> reachable{true};
    bool warned = false; // worker thread only
    std::thread worker;

    void run() {
        // Connecting ahead of the first cue makes it play without the connection delay, and tells
        // available() early whether the alert needs the bell instead.
        {
            const PulseLoop::Locker lock(loop);
            connect();
        }
        for (;;) {
            Pending next;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return quitting || !queue.empty(); });
                if (quitting) {
                    return;
                }
                next = std::move(queue.front());
                queue.pop_front();
            }
            if (std::chrono::steady_clock::now() - next.queued > kStaleAfter) {
                continue;
            }
            send(std::move(next));
        }
    }

    // Worker thread, loop lock held: makes sure the context is ready, logging once per outage.
    bool connect() {
        QString error;
        if (!loop.ensureConnected(&error, kConnectTimeoutMs)) {
            reachable = false;
            if (!warned) {
                warned = true;
                qCWarning(lcSounds).noquote() << QStringLiteral("Feedback sounds are silent: %1").arg(error);
            }
            return false;
        }
        if (warned) {
            qCInfo(lcSounds) << "Sound server reached again; feedback sounds are back.";
        }
        reachable = true;
        warned = false;
        return true;
    }

    // Worker thread: connects when needed and starts a stream for the clip.
    void send(Pending clip) {
        const PulseLoop::Locker lock(loop);
        if (!connect() || playing.size() >= kMaxPlaying) {
            return;
        }

        const pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(clip.sampleRate), 1};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Feedback sound");
        pa_stream* stream =
            pa_stream_new_with_proplist(loop.context(), "Feedback sound", &sampleSpec, nullptr, properties);
        pa_proplist_free(properties);
        if (stream == nullptr) {
            qCWarning(lcSounds).noquote()
                << QStringLiteral("Couldn\u2019t create a stream for a feedback sound: %1")
                       .arg(loop.lastError());
            return;
        }
        auto* playback = new Playback{this, stream, std::move(clip.samples)};
        playing.insert(playback);
        pa_stream_set_state_callback(stream, &State::streamStateChanged, playback);
        if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
            qCWarning(lcSounds).noquote()
                << QStringLiteral("Couldn\u2019t play a feedback sound: %1").arg(loop.lastError());
            release(playback);
        }
    }

    // Loop lock held: forgets a stream and frees it.
    void release(Playback* playback) {
        playing.erase(playback);
        pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
        if (pa_stream_get_state(playback->stream) == PA_STREAM_READY ||
            pa_stream_get_state(playback->stream) == PA_STREAM_CREATING) {
            pa_stream_disconnect(playback->stream);
        }
        pa_stream_unref(playback->stream);
        delete playback;
    }

    static void streamStateChanged(pa_stream* stream, void* userdata) {
        auto* playback = static_cast<Playback*>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            // The whole clip goes in one write (a few tens of kilobytes, far below the server's
            // buffer); draining starts playback at once and tells when it has been heard.
            const std::size_t bytes = playback->samples.size() * sizeof(float);
            if (pa_stream_write(stream, playback->samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                playback->owner->release(playback);
                return;
            }
            playback->samples = {};
            pa_operation* drain = pa_stream_drain(
                stream, [](pa_stream* s, int, void*) { pa_stream_disconnect(s); }, nullptr);
            if (drain == nullptr) {
                playback->owner->release(playback);
                return;
            }
            pa_operation_unref(drain);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            playback->owner->release(playback);
            break;
        default:
            break;
        }
    }
};

PulseAudioOutput::PulseAudioOutput() : m_state(std::make_unique<State>()) {
    m_state->worker = std::thread([state = m_state.get()] { state->run(); });
}

PulseAudioOutput::~PulseAudioOutput() {
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->quitting = true;
    }
    m_state->wake.notify_all();
    m_state->worker.join();
    const PulseLoop::Locker lock(m_state->loop);
    while (!m_state->playing.empty()) {
        m_state->release(*m_state->playing.begin());
    }
}

void PulseAudioOutput::play(std::vector<float> samples, int sampleRate) {
    if (samples.empty() || sampleRate <= 0) {
        return;
    }
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->queue.size() >= kMaxQueued) {
            m_state->queue.pop_front();
        }
        m_state->queue.push_back(Pending{std::move(samples), sampleRate, std::chrono::steady_clock::now()});
    }
    m_state->wake.notify_one();
}

bool PulseAudioOutput::available() const {
    return m_state->reachable;
}

} // namespace kelvo
