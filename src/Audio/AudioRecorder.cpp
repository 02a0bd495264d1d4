#include "Audio/AudioRecorder.h"

#include "Audio/AudioConverter.h"

#include <QLoggingCategory>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvo {

namespace {

Q_LOGGING_CATEGORY(lcAudio, "com.brisklander.kelvo.audio")

// Room for half a minute of samples, so a typical dictation never reallocates on the capture thread.
constexpr std::size_t kInitialCapacity = 30 * AudioConverter::kTargetRate;

} // namespace

// State of one recording, shared with the capture callback. The converter and scratch buffer are
// touched only on the capture thread.
struct AudioRecorder::Session {
    std::uint64_t generation = 0;
    bool forwardBuffers = false;
    std::shared_ptr<AudioBufferStream> stream;
    std::unique_ptr<AudioConverter> converter;
    std::vector<float> converted;
};

AudioRecorder::AudioRecorder(std::shared_ptr<AudioInput> input, QObject* parent)
    : QObject(parent), m_input(std::move(input)) {}

AudioRecorder::~AudioRecorder() {
    if (m_isRecording) {
        m_input->stop();
        m_session->stream->finish();
    }
}

AudioRecorder::StartResult AudioRecorder::start(bool forwardBuffers) {
    if (m_isRecording) {
        stop();
    }
    m_forwardBuffers = forwardBuffers;
    {
        std::lock_guard lock(m_samplesLock);
        m_sessionSamples.clear();
        m_sessionSamples.reserve(kInitialCapacity);
    }

    auto session = std::make_shared<Session>();
    session->generation = ++m_generation;
    session->forwardBuffers = forwardBuffers;
    session->stream = std::make_shared<AudioBufferStream>();
    if (m_session != nullptr) {
        m_session->stream->finish();
    }
    m_session = session;

    AudioInput::Callbacks callbacks;
    // The input stops every callback before the recorder goes away (see the destructor), so the
    // capture callback can use `this`; the session it needs travels with it.
    callbacks.onBuffer = [this, session](const AudioBufferView& buffer) { capture(*session, buffer); };
    const std::uint64_t generation = session->generation;
    callbacks.onDeviceLost = [this, generation](const QString& reason) {
        // Queued to the main thread; dropped by Qt if the recorder no longer exists.
        QMetaObject::invokeMethod(
            this, [this, generation, reason] { handleDeviceLost(generation, reason); }, Qt::QueuedConnection);
    };

    QString error;
    if (!m_input->start(std::move(callbacks), &error)) {
        session->stream->finish();
        m_session.reset();
        if (error.isEmpty()) {
            error = tr("The microphone could not be started.");
        }
        qCWarning(lcAudio) << "Recording did not start:" << error;
        return {nullptr, error};
    }
    m_isRecording = true;
    return {session->stream, QString()};
}

void AudioRecorder::stop() {
    if (!m_isRecording) {
        return;
    }
    m_input->stop();
    m_isRecording = false;
    if (m_session != nullptr) {
        // Capture has ended, so the converter is ours now: keep the end of the recording that its
        // filter still holds.
        if (m_session->converter != nullptr) {
            std::vector<float> tail;
            m_session->converter->finish(tail);
            std::lock_guard lock(m_samplesLock);
            m_sessionSamples.insert(m_sessionSamples.end(), tail.begin(), tail.end());
        }
        m_session->stream->finish();
        m_session.reset();
    }
    // Capture has ended, so nothing can overwrite this; a delivery still queued reads 0 as well.
    m_latestLevel.store(0.0f);
    emit levelChanged(0.0f);
}

std::vector<float> AudioRecorder::snapshotSamples() const {
    std::lock_guard lock(m_samplesLock);
    return m_sessionSamples;
}

std::vector<float> AudioRecorder::snapshotLastSamples(std::size_t maxCount) const {
    std::lock_guard lock(m_samplesLock);
    const std::size_t count = std::min(maxCount, m_sessionSamples.size());
    return {m_sessionSamples.end() - static_cast<std::ptrdiff_t>(count), m_sessionSamples.end()};
}

std::vector<float> AudioRecorder::snapshotSamplesFrom(std::size_t first) const {
    std::lock_guard lock(m_samplesLock);
    const std::size_t from = std::min(first, m_sessionSamples.size());
    return {m_sessionSamples.begin() + static_cast<std::ptrdiff_t>(from), m_sessionSamples.end()};
}

std::size_t AudioRecorder::sampleCount() const {
    std::lock_guard lock(m_samplesLock);
    return m_sessionSamples.size();
}

std::vector<float> AudioRecorder::takeSamples() {
    std::lock_guard lock(m_samplesLock);
    std::vector<float> taken;
    taken.swap(m_sessionSamples);
    return taken;
}

float AudioRecorder::levelOf(const AudioBufferView& buffer) {
    if (buffer.isEmpty()) {
        return 0.0f;
    }
    const auto stride = static_cast<std::size_t>(buffer.format.channels);
    double sumOfSquares = 0.0;
    const float* sample = buffer.interleaved;
    for (std::size_t i = 0; i < buffer.frameCount; ++i, sample += stride) {
        sumOfSquares += static_cast<double>(*sample) * *sample;
    }
    const double rms = std::sqrt(sumOfSquares / static_cast<double>(buffer.frameCount));
    return static_cast<float>(std::min(rms * 20.0, 1.0));
}

void AudioRecorder::capture(Session& session, const AudioBufferView& buffer) {
    if (!buffer.isEmpty()) {
        publishLevel(levelOf(buffer));
    }

    // The converter follows the device's format; it is made with the first buffer of a recording.
    if (!buffer.isEmpty() &&
        (session.converter == nullptr || session.converter->inputFormat() != buffer.format)) {
        session.converter = std::make_unique<AudioConverter>(buffer.format);
    }
    session.converted.clear();
    if (session.converter != nullptr && session.converter->convert(buffer, session.converted) > 0) {
        std::lock_guard lock(m_samplesLock);
        m_sessionSamples.insert(m_sessionSamples.end(), session.converted.begin(), session.converted.end());
    }

    if (session.forwardBuffers && !buffer.isEmpty()) {
        session.stream->push(AudioBuffer::copyOf(buffer));
    }
}

void AudioRecorder::publishLevel(float level) {
    m_latestLevel.store(level, std::memory_order_relaxed);
    // One delivery in flight at a time; it reads whatever is newest when it runs.
    if (!m_levelPending.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_levelPending.store(false);
                emit levelChanged(m_latestLevel.load(std::memory_order_relaxed));
            },
            Qt::QueuedConnection);
    }
}

void AudioRecorder::handleDeviceLost(std::uint64_t generation, const QString& reason) {
    // A late report from an earlier recording, or one that the owner already stopped, is ignored.
    if (!m_isRecording || generation != m_generation) {
        return;
    }
    qCInfo(lcAudio) << "Recording stopped:" << reason;
    stop();
    if (onUnexpectedStop) {
        onUnexpectedStop();
    }
}

} // namespace kelvo
