/*
 * Hands buffers from the capture thread to a consumer through a queue guarded by one mutex.
 * finish() refuses new buffers but keeps the queued ones, so next() delivers those before it
 * reports the end. An empty answer from tryNext() can mean either "none yet" or "ended".
 */
#include "Audio/AudioBufferStream.h"

#include <utility>

namespace kelvo {

void AudioBufferStream::push(AudioBuffer buffer) {
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) {
            return;
        }
        m_buffers.push_back(std::move(buffer));
    }
    // Notified after the lock is released, so a woken consumer can take it at once.
    m_changed.notify_all();
}

void AudioBufferStream::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

bool AudioBufferStream::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

std::optional<AudioBuffer> AudioBufferStream::tryNext() {
    std::lock_guard lock(m_mutex);
    if (m_buffers.empty()) {
        return std::nullopt;
    }
    AudioBuffer front = std::move(m_buffers.front());
    m_buffers.pop_front();
    return front;
}

std::optional<AudioBuffer> AudioBufferStream::next() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished || !m_buffers.empty(); });
    // Waking with an empty queue means the stream is finished, as push() adds nothing after that.
    if (m_buffers.empty()) {
        return std::nullopt;
    }
    AudioBuffer front = std::move(m_buffers.front());
    m_buffers.pop_front();
    return front;
}

} // namespace kelvo
