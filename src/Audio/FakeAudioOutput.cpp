/*
 * Appends each clip to a list in call order and hands out copies of that list, all under one
 * mutex; the availability flag is only reported and does not keep play() from recording.
 */
#include "Audio/FakeAudioOutput.h"

#include <utility>

namespace kelvo {

void FakeAudioOutput::play(std::vector<float> samples, int sampleRate) {
    const std::lock_guard lock(m_mutex);
    m_played.push_back(Clip{std::move(samples), sampleRate});
}

bool FakeAudioOutput::available() const {
    const std::lock_guard lock(m_mutex);
    return m_available;
}

void FakeAudioOutput::setAvailable(bool available) {
    const std::lock_guard lock(m_mutex);
    m_available = available;
}

std::vector<FakeAudioOutput::Clip> FakeAudioOutput::played() const {
    const std::lock_guard lock(m_mutex);
    return m_played;
}

} // namespace kelvo
