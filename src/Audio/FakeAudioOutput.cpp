#include "Audio/FakeAudioOutput.h"

#include <utility>

namespace kelvo {

void FakeAudioOutput::play(std::vector<float> samples, int sampleRate) {
    const std::lock_guard lock(mutex_);
    played_.push_back(Clip{std::move(samples), sampleRate});
}

bool FakeAudioOutput::available() const {
    const std::lock_guard lock(mutex_);
    return available_;
}

void FakeAudioOutput::setAvailable(bool available) {
    const std::lock_guard lock(mutex_);
    available_ = available;
}

std::vector<FakeAudioOutput::Clip> FakeAudioOutput::played() const {
    const std::lock_guard lock(mutex_);
    return played_;
}

} // namespace kelvo
