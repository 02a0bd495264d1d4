#pragma once

#include "Audio/AudioBufferStream.h"
#include "Audio/AudioBufferView.h"
#include "Audio/AudioInput.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelvo {

// Records the default microphone for a dictation. Every captured buffer is measured for the level
// meter, converted to 16 kHz mono float and appended to the session samples, which the owner reads
// while recording and takes at the end. Lives on the main thread; capture runs on the input's thread.
// Audio stays in memory only.
class AudioRecorder : public QObject {
    Q_OBJECT

public:
    struct StartResult {
        // This recording's stream of buffer copies (filled only when forwarding); null on failure.
        std::shared_ptr<AudioBufferStream> buffers;
        // Why the recording could not start; empty on success.
        QString error;

        explicit operator bool() const { return buffers != nullptr; }
    };

    explicit AudioRecorder(std::shared_ptr<AudioInput> input, QObject* parent = nullptr);
    ~AudioRecorder() override;

    // Starts a recording, stopping a running one first (its samples are discarded). With
    // `forwardBuffers` every captured buffer is also copied into the returned stream. On failure the
    // recorder stays idle and the result carries the sound server's explanation.
    StartResult start(bool forwardBuffers = false);
    // Ends the recording and lets the level fall to 0. Harmless when not recording. The session
    // samples stay for the owner to take.
    void stop();
    bool isRecording() const { return m_isRecording; }
    bool forwardBuffers() const { return m_forwardBuffers; }

    // The session samples (16 kHz mono float), each call holding the samples lock only for the copy.
    std::vector<float> snapshotSamples() const;
    // At most the newest `maxCount` samples, oldest first.
    std::vector<float> snapshotLastSamples(std::size_t maxCount) const;
    // The samples from index `first` on (none when there are not that many).
    std::vector<float> snapshotSamplesFrom(std::size_t first) const;
    std::size_t sampleCount() const;
    // Takes the samples and leaves the session empty.
    std::vector<float> takeSamples();

    // The newest level, 0.0–1.0.
    float level() const { return m_latestLevel.load(std::memory_order_relaxed); }

    // Level of one buffer: the root mean square of channel 0, times 20, capped at 1.0 (so an RMS of
    // 0.05 or more shows as a full meter). 0 for an empty buffer.
    static float levelOf(const AudioBufferView& buffer);

    // Called on the main thread after a recording stopped because the default source or the
    // recorded device changed or disappeared. isRecording() is already false then.
    std::function<void()> onUnexpectedStop;

signals:
    // The newest level, delivered on the main thread. Levels captured while an earlier one waited
    // for delivery replace it: a slow receiver sees the latest value, never a backlog.
    void levelChanged(float level);

private:
    struct Session;

    void capture(Session& session, const AudioBufferView& buffer);
    void publishLevel(float level);
    void handleDeviceLost(std::uint64_t generation, const QString& reason);

    std::shared_ptr<AudioInput> m_input;
    std::shared_ptr<Session> m_session;
    std::uint64_t m_generation = 0;
    bool m_isRecording = false;
    bool m_forwardBuffers = false;

    mutable std::mutex m_samplesLock;
    std::vector<float> m_sessionSamples;

    std::atomic<float> m_latestLevel{0.0f};
    std::atomic<bool> m_levelPending{false};
};

} // namespace kelvo
