#include "Audio/AudioBufferStream.h"

#include <utility>

namespace kelvo {

void AudioBufferStream::push(AudioBuffer buffer) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) {
            return;
        }
        buffers_.push_back(std::move(buffer));
    }
    changed_.notify_all();
}

void AudioBufferStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool AudioBufferStream::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

std::optional<AudioBuffer> AudioBufferStream::tryNext() {
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) {
        return std::nullopt;
    }
    AudioBuffer front = std::move(buffers_.front());
    buffers_.pop_front();
    return front;
}

std::optional<AudioBuffer> AudioBufferStream::next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return finished_ || !buffers_.empty(); });
    if (buffers_.empty()) {
        return std::nullopt;
    }
    AudioBuffer front = std::move(buffers_.front());
    buffers_.pop_front();
    return front;
}

} // namespace kelvo
