#pragma once

#include "AppState/SoundPlayer.h"
#include "Audio/AudioOutput.h"

#include <functional>
#include <memory>
#include <vector>

namespace kelvo {

// Plays the synthesized cues through an AudioOutput. Each cue is made once and scaled in amplitude
// by the requested volume, so the desktop's own volume for notification sounds still applies on
// top and nothing is stored in the sound server's per-stream volume memory. When the output has
// found no sound server, the alert falls back to `fallbackAlert` (the desktop's bell) so a refusal
// is still heard; the other cues are simply silent then.
class CueSoundPlayer : public SoundPlayer {
public:
    static constexpr int kSampleRate = 48000;

    CueSoundPlayer(std::unique_ptr<AudioOutput> output, std::function<void()> fallbackAlert);

    void play(FeedbackSound sound, double volume) override;
    void beep() override;

private:
    std::unique_ptr<AudioOutput> m_output;
    std::function<void()> m_fallbackAlert;
    std::vector<float> m_pop;
    std::vector<float> m_tink;
    std::vector<float> m_alert;
};

} // namespace kelvo
