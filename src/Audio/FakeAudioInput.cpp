#include "Audio/FakeAudioInput.h"

#include <utility>

namespace kelvo {

FakeAudioInput::FakeAudioInput(AudioStreamFormat format) : format_(format) {}

bool FakeAudioInput::start(Callbacks callbacks, QString* error) {
    std::lock_guard lock(mutex_);
    ++startCount_;
    if (nextStartError_.has_value()) {
        if (error != nullptr) {
            *error = *nextStartError_;
        }
        nextStartError_.reset();
        return false;
    }
    callbacks_ = std::move(callbacks);
    return true;
}

void FakeAudioInput::stop() {
    // Taking the lock waits for a push in progress on another thread, as a real input waits for its
    // capture callback.
    std::lock_guard lock(mutex_);
    if (callbacks_.has_value()) {
        ++stopCount_;
        callbacks_.reset();
    }
}

void FakeAudioInput::failNextStart(const QString& error) {
    std::lock_guard lock(mutex_);
    nextStartError_ = error;
}

void FakeAudioInput::setFormat(AudioStreamFormat format) {
    std::lock_guard lock(mutex_);
    format_ = format;
}

AudioStreamFormat FakeAudioInput::format() const {
    std::lock_guard lock(mutex_);
    return format_;
}

bool FakeAudioInput::isCapturing() const {
    std::lock_guard lock(mutex_);
    return callbacks_.has_value();
}

int FakeAudioInput::startCount() const {
    std::lock_guard lock(mutex_);
    return startCount_;
}

int FakeAudioInput::stopCount() const {
    std::lock_guard lock(mutex_);
    return stopCount_;
}

bool FakeAudioInput::push(const std::vector<float>& interleaved) {
    std::lock_guard lock(mutex_);
    if (!callbacks_.has_value() || !format_.isValid()) {
        return false;
    }
    AudioBufferView view;
    view.interleaved = interleaved.data();
    view.frameCount = interleaved.size() / static_cast<std::size_t>(format_.channels);
    view.format = format_;
    if (callbacks_->onBuffer) {
        callbacks_->onBuffer(view);
    }
    return true;
}

bool FakeAudioInput::simulateDeviceLost(const QString& reason) {
    std::optional<Callbacks> ended;
    {
        std::lock_guard lock(mutex_);
        if (!callbacks_.has_value()) {
            return false;
        }
        ended = std::move(callbacks_);
        callbacks_.reset();
    }
    if (ended->onDeviceLost) {
        ended->onDeviceLost(reason);
    }
    return true;
}

} // namespace kelvo
