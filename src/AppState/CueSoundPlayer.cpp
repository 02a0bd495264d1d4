/*
 * Renders the cues once at construction, then plays a scaled copy for feedback or the unscaled
 * alert for a refusal.
 */
#include "AppState/CueSoundPlayer.h"

#include "Audio/CueSynthesizer.h"

#include <algorithm>
#include <utility>

namespace kelvo {

CueSoundPlayer::CueSoundPlayer(std::unique_ptr<AudioOutput> output, std::function<void()> fallbackAlert)
    : m_output(std::move(output)), m_fallbackAlert(std::move(fallbackAlert)),
      m_pop(CueSynthesizer::pop(kSampleRate)), m_tink(CueSynthesizer::tink(kSampleRate)),
      m_alert(CueSynthesizer::alert(kSampleRate)) {}

void CueSoundPlayer::play(FeedbackSound sound, double volume) {
    // A volume of 1.7 plays as 1.0, and -0.2 becomes 0 and returns early.
    const auto gain = static_cast<float>(std::clamp(volume, 0.0, 1.0));
    if (m_output == nullptr || gain <= 0.0f) {
        return;
    }
    // Scaling needs a copy: two plays at 0.5 on the stored cue would leave it at a quarter.
    std::vector<float> samples = sound == FeedbackSound::pop ? m_pop : m_tink;
    for (float& s : samples) {
        s *= gain;
    }
    m_output->play(std::move(samples), kSampleRate);
}

void CueSoundPlayer::beep() {
    if (m_output != nullptr && m_output->available()) {
        m_output->play(m_alert, kSampleRate);
    } else if (m_fallbackAlert) {
        m_fallbackAlert();
    }
}

} // namespace kelvo
