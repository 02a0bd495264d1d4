/*
 * Passes pushed samples to the capture callbacks on the caller's thread, with one mutex over all
 * state. A capture runs exactly while m_callbacks holds a value: start() fills it, and stop() or
 * simulateDeviceLost() empties it.
 */
#include "Audio/FakeAudioInput.h"

#include <utility>

namespace kelvo {

FakeAudioInput::FakeAudioInput(AudioStreamFormat format) : m_format(format) {}

bool FakeAudioInput::start(Callbacks callbacks, QString* error) {
    std::lock_guard lock(m_mutex);
    // Failed attempts count too. A prepared error is used up by one attempt, so the start after it
    // succeeds.
    ++m_startCount;
    if (m_nextStartError.has_value()) {
        if (error != nullptr) {
            *error = *m_nextStartError;
        }
        m_nextStartError.reset();
        return false;
    }
    m_callbacks = std::move(callbacks);
    return true;
}

void FakeAudioInput::stop() {
    // Taking the lock waits for a push in progress on another thread, as a real input waits for its
    // capture callback.
    std::lock_guard lock(m_mutex);
    if (m_callbacks.has_value()) {
        ++m_stopCount;
        m_callbacks.reset();
    }
}

void FakeAudioInput::failNextStart(const QString& error) {
    std::lock_guard lock(m_mutex);
    m_nextStartError = error;
}

void FakeAudioInput::setFormat(AudioStreamFormat format) {
    std::lock_guard lock(m_mutex);
    m_format = format;
}

AudioStreamFormat FakeAudioInput::format() const {
    std::lock_guard lock(m_mutex);
    return m_format;
}

bool FakeAudioInput::isCapturing() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks.has_value();
}

int FakeAudioInput::startCount() const {
    std::lock_guard lock(m_mutex);
    return m_startCount;
}

int FakeAudioInput::stopCount() const {
    std::lock_guard lock(m_mutex);
    return m_stopCount;
}

bool FakeAudioInput::push(const std::vector<float>& interleaved) {
    std::lock_guard lock(m_mutex);
    if (!m_callbacks.has_value() || !m_format.isValid()) {
        return false;
    }
    AudioBufferView view;
    view.interleaved = interleaved.data();
    // Whole frames only: 5 samples in 2 channels give 2 frames, and the last sample is not
    // counted.
    view.frameCount = interleaved.size() / static_cast<std::size_t>(m_format.channels);
    view.format = m_format;
    // Runs with the mutex held, so onBuffer must not call back into this object.
    if (m_callbacks->onBuffer) {
        m_callbacks->onBuffer(view);
    }
    return true;
}

bool FakeAudioInput::simulateDeviceLost(const QString& reason) {
    // Holds the callbacks past the locked block, so that onDeviceLost may call start() or stop()
    // without a deadlock.
    std::optional<Callbacks> ended;
    {
        std::lock_guard lock(m_mutex);
        if (!m_callbacks.has_value()) {
            return false;
        }
        ended = std::move(m_callbacks);
        // A moved-from optional still holds a value; without the reset, isCapturing() would stay
        // true.
        m_callbacks.reset();
    }
    if (ended->onDeviceLost) {
        ended->onDeviceLost(reason);
    }
    return true;
}

} // namespace kelvo
