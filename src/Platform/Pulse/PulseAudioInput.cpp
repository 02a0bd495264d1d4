/*
 * Records the default microphone through a PulseAudio stream and passes float samples to the
 * caller's callbacks. start() finds the default source, opens a stream on it in the source's own
 * rate and channel count, and waits until it is ready. After that the loop thread delivers buffers
 * and watches server events; losing the device, or a change of device, port or format, ends the
 * recording with one report. Public methods take the loop's lock because they share State with
 * that thread.
 */
#include "Platform/Pulse/PulseAudioInput.h"

#include "Platform/Pulse/PulseLoop.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace kelvo {

namespace {

// Limits each wait in open() separately, so connecting, the two queries and the stream setup can
// together take longer than this.
constexpr int kTimeoutMs = 5000;
// The requested fragment length in frames: at 48000 Hz, 2048 frames are about 43 ms of sound.
constexpr std::size_t kFramesPerBuffer = 2048;

// What of a source counts as its configuration: a change here means another device in practice.
struct SourceConfig {
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string description;
    pa_sample_spec sampleSpec{};
    pa_channel_map map{};
    std::string activePort;
    bool isMonitor = false;

    // Leaves out index, name and description. A volume change keeps all three compared values
    // equal, while switching to another port does not.
    bool sameDevice(const SourceConfig& other) const {
        return pa_sample_spec_equal(&sampleSpec, &other.sampleSpec) &&
               pa_channel_map_equal(&map, &other.map) && activePort == other.activePort;
    }
};

// Copies the strings, because PulseAudio's info structure is valid only during the callback that
// receives it.
SourceConfig configOf(const pa_source_info& info) {
    SourceConfig config;
    config.index = info.index;
    config.name = info.name != nullptr ? info.name : "";
    config.description = info.description != nullptr ? info.description : "";
    config.sampleSpec = info.sample_spec;
    config.map = info.channel_map;
    config.activePort =
        info.active_port != nullptr && info.active_port->name != nullptr ? info.active_port->name : "";
    // An ordinary source has no sink to monitor, which PulseAudio marks with the invalid index.
    config.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    return config;
}

const QString kNoMicrophone = QStringLiteral(
    "No microphone was found. Connect one, or choose an input device in your desktop\u2019s sound settings.");

} // namespace

// Everything shared between the public methods and the loop thread. Touch it only on the loop
// thread or with the loop's lock held.
struct PulseAudioInput::State {
    PulseLoop loop{"Voxtrel"};
    pa_stream* stream = nullptr;
    std::optional<Callbacks> callbacks;
    // The source chosen by the last open() that found one; its index and name are what server
    // events are matched against.
    SourceConfig source;
    AudioStreamFormat format;
    // True only between a successful open() and the next closeStream(). While it is false, losses
    // go unreported, since open() returns its own error.
    bool recording = false;
    // The source the last open() recorded or tried, for messages: its description and name.
    QString deviceName;

    // Loop thread (or caller holding the lock): tears the stream down and tells the recorder once.
    void lose(const QString& reason) {
        if (!recording) {
            return;
        }
        // Takes the callbacks out before closing, so the report can still be made once the stream
        // and the stored callbacks are gone. A second loss finds recording false and stops above.
        std::optional<Callbacks> ended = std::move(callbacks);
        callbacks.reset();
        closeStream();
        if (ended.has_value() && ended->onDeviceLost) {
            ended->onDeviceLost(reason);
        }
    }

    void closeStream() {
        recording = false;
        if (stream != nullptr) {
            // Callbacks go first, since disconnecting changes the stream's state and would
            // otherwise lead back into streamStateChanged().
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
    }

    // Runs on the loop thread and drains every fragment that is ready. Stereo floats make 8 bytes
    // a frame, so a fragment of 16384 bytes becomes 2048 frames.
    static void streamRead(pa_stream* stream, size_t, void* self) {
        auto* state = static_cast<State*>(self);
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(state->format.channels);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
                return;
            }
            // A hole in the stream (data == nullptr) carries no samples.
            if (data != nullptr && state->callbacks.has_value() && state->callbacks->onBuffer) {
                AudioBufferView view;
                view.interleaved = static_cast<const float*>(data);
                view.frameCount = bytes / frameBytes;
                view.format = state->format;
                // The view points into PulseAudio's own memory, which is valid only until the drop
                // below; a receiver that keeps samples must copy them.
                state->callbacks->onBuffer(view);
            }
            // Needed for holes as well: without the drop, the next peek would return the same
            // fragment again.
            pa_stream_drop(stream);
        }
    }

    static void streamStateChanged(pa_stream* stream, void* self) {
        auto* state = static_cast<State*>(self);
        // Wakes open(), which waits for the stream to leave the creating state.
        state->loop.signal();
        const pa_stream_state_t s = pa_stream_get_state(stream);
        if ((s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED) && state->recording) {
            state->lose(QStringLiteral("The recording device went away."));
        }
    }

    // Follows up server events while recording. An event says only which object changed, not how,
    // so changes are checked with a query whose answer arrives later on the loop thread.
    void handleEvent(pa_subscription_event_type_t type, uint32_t index) {
        if (!recording) {
            return;
        }
        const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && index == source.index) {
            if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
                lose(QStringLiteral("The microphone was removed."));
            } else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
                // Most changes are volume or mute; only a new format or port ends the recording.
                pa_operation_unref(pa_context_get_source_info_by_index(
                    loop.context(), index,
                    [](pa_context*, const pa_source_info* info, int eol, void* self) {
                        // The recording may have ended or moved to another source since the query
                        // was sent, so both are checked again before comparing.
                        auto* state = static_cast<State*>(self);
                        if (eol == 0 && info != nullptr && state->recording &&
                            info->index == state->source.index &&
                            !state->source.sameDevice(configOf(*info))) {
                            state->lose(QStringLiteral("The microphone\u2019s configuration changed."));
                        }
                    },
                    this));
            }
        } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            pa_operation_unref(pa_context_get_server_info(
                loop.context(),
                [](pa_context*, const pa_server_info* info, void* self) {
                    auto* state = static_cast<State*>(self);
                    const char* name = info != nullptr ? info->default_source_name : nullptr;
                    // Having no default source any more also ends the recording, just like a
                    // different one.
                    if (state->recording && (name == nullptr || state->source.name != name)) {
                        state->lose(QStringLiteral("The default microphone changed."));
                    }
                },
                this));
        }
    }

    // Runs with the lock held and no stream open. Each step waits for the loop thread's answer; a
    // failure after connecting goes through fail(), which also closes a half-opened stream.
    bool open(QString* error) {
        const auto fail = [&](const QString& why) {
            if (error != nullptr) {
                *error = why;
            }
            closeStream();
            return false;
        };
        deviceName.clear();
        if (!loop.ensureConnected(error, kTimeoutMs)) {
            return false;
        }

        std::optional<std::string> defaultSource;
        struct ServerQuery {
            State* state;
            std::optional<std::string>* name;
        } serverQuery{this, &defaultSource};
        const bool gotServer =
            loop.finish(pa_context_get_server_info(
                            loop.context(),
                            [](pa_context*, const pa_server_info* info, void* user) {
                                auto* query = static_cast<ServerQuery*>(user);
                                if (info != nullptr && info->default_source_name != nullptr) {
                                    *query->name = info->default_source_name;
                                }
                                // Signals even without a usable name, so the wait ends at once
                                // instead of running into the limit.
                                query->state->loop.signal();
                            },
                            &serverQuery),
                        kTimeoutMs);
        if (!gotServer) {
            return fail(
                QStringLiteral("The sound server did not answer (%1). Try again, or restart PulseAudio.")
                    .arg(loop.lastError()));
        }
        if (!defaultSource.has_value() || defaultSource->empty()) {
            return fail(kNoMicrophone);
        }
        // A provisional name for messages, in case the source query brings no description.
        deviceName = QStringLiteral("\u201c%1\u201d").arg(QString::fromStdString(*defaultSource));

        std::optional<SourceConfig> found;
        struct SourceQuery {
            State* state;
            std::optional<SourceConfig>* config;
        } sourceQuery{this, &found};
        loop.finish(pa_context_get_source_info_by_name(
                        loop.context(), defaultSource->c_str(),
                        [](pa_context*, const pa_source_info* info, int eol, void* user) {
                            auto* query = static_cast<SourceQuery*>(user);
                            if (eol == 0 && info != nullptr) {
                                *query->config = configOf(*info);
                            }
                            // The callback comes once with the source and once more to mark the
                            // end, or only with an error; the wait ends on that last call.
                            if (eol != 0) {
                                query->state->loop.signal();
                            }
                        },
                        &sourceQuery),
                    kTimeoutMs);
        if (found.has_value() && !found->description.empty()) {
            deviceName =
                QStringLiteral("\u201c%1\u201d (%2)")
                    .arg(QString::fromStdString(found->description), QString::fromStdString(found->name));
        }
        // A monitor is what the speakers play, not a microphone: when the server falls back to
        // one there is no microphone to record.
        if (!found.has_value() || found->isMonitor) {
            return fail(kNoMicrophone);
        }
        source = *found;

        // Keeps the source's rate and channel count, so the server has no need to resample or
        // remix; only the sample format is fixed to native floats.
        pa_sample_spec sampleSpec{};
        sampleSpec.format = PA_SAMPLE_FLOAT32NE;
        sampleSpec.rate = source.sampleSpec.rate;
        sampleSpec.channels = source.sampleSpec.channels;
        const pa_channel_map* map = source.map.channels == sampleSpec.channels ? &source.map : nullptr;
        stream = pa_stream_new(loop.context(), "Dictation", &sampleSpec, map);
        if (stream == nullptr) {
            return fail(QStringLiteral("Couldn\u2019t open the microphone (%1).").arg(loop.lastError()));
        }
        // Set before the read callback is installed, because streamRead() divides by the frame
        // size derived from it.
        format = {static_cast<int>(sampleSpec.rate), static_cast<int>(sampleSpec.channels)};
        pa_stream_set_state_callback(stream, &State::streamStateChanged, this);
        pa_stream_set_read_callback(stream, &State::streamRead, this);

        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // For stereo floats this is 2048 × 8 = 16384 bytes.
        attr.fragsize = static_cast<uint32_t>(kFramesPerBuffer * pa_frame_size(&sampleSpec));
        // With the move flag the server keeps the stream on this source, so the index compared in
        // handleEvent() stays the right one.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream, source.name.c_str(), &attr, flags) < 0) {
            return fail(QStringLiteral("Couldn\u2019t open the microphone (%1).").arg(loop.lastError()));
        }
        const bool settled = loop.waitUntil(
            [this] { return stream == nullptr || pa_stream_get_state(stream) != PA_STREAM_CREATING; },
            kTimeoutMs);
        // The stream must be tested for null first, as it may be gone by the time the wait
        // returns.
        if (stream == nullptr || !settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
            const QString why = settled ? loop.lastError() : QStringLiteral("no answer");
            return fail(QStringLiteral("Couldn\u2019t open the microphone (%1).").arg(why));
        }
        // From here on a failing stream or a device event is a loss to report.
        recording = true;
        return true;
    }
};

PulseAudioInput::PulseAudioInput() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    // Both handlers capture the raw state pointer, so they must be cleared before the state is
    // destroyed.
    state->loop.onEvent = [state](pa_subscription_event_type_t type, uint32_t index) {
        state->handleEvent(type, index);
    };
    state->loop.onContextLost = [state] { state->lose(QStringLiteral("The sound server went away.")); };
}

// Drops the callbacks first, so that tearing down reports no loss. The lock is released at the end
// of this body, before the member that owns the loop is destroyed.
PulseAudioInput::~PulseAudioInput() {
    PulseLoop::Locker lock(m_state->loop);
    m_state->callbacks.reset();
    m_state->closeStream();
    // No callback may reach the state once it starts going away.
    m_state->loop.disconnect();
    m_state->loop.onEvent = nullptr;
    m_state->loop.onContextLost = nullptr;
}

bool PulseAudioInput::start(Callbacks callbacks, QString* error) {
    PulseLoop::Locker lock(m_state->loop);
    // Starting again replaces a running recording silently: its callbacks get no loss report.
    m_state->closeStream();
    // Stored before opening, because samples can arrive as soon as the stream is ready, even
    // before open() returns.
    m_state->callbacks = std::move(callbacks);
    if (!m_state->open(error)) {
        m_state->callbacks.reset();
        return false;
    }
    return true;
}

// Keeps its value after a stop or a loss, so messages can still name the device; the next open()
// clears it.
QString PulseAudioInput::deviceName() const {
    PulseLoop::Locker lock(m_state->loop);
    return m_state->deviceName;
}

// An intended end, so the callbacks are dropped without a loss report. Calling it when nothing is
// recording does no harm.
void PulseAudioInput::stop() {
    PulseLoop::Locker lock(m_state->loop);
    m_state->callbacks.reset();
    m_state->closeStream();
}

} // namespace kelvo
