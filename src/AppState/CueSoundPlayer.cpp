#include "AppState/CueSoundPlayer.h"

#include "Audio/CueSynthesizer.h"

#include <algorithm>
#include <utility>

namespace kelvo {

CueSoundPlayer::CueSoundPlayer(std::unique_ptr<AudioOutput> output, std::function<void()> fallbackAlert)
    : output_(std::move(output)), fallbackAlert_(std::move(fallbackAlert)),
      pop_(CueSynthesizer::pop(kSampleRate)), tink_(CueSynthesizer::tink(kSampleRate)),
      alert_(CueSynthesizer::alert(kSampleRate)) {}

void CueSoundPlayer::play(FeedbackSound sound, double volume) {
    const auto gain = static_cast<float>(std::clamp(volume, 0.0, 1.0));
    if (output_ == nullptr || gain <= 0.0f) {
        return;
    }
    std::vector<float> samples = sound == FeedbackSound::pop ? pop_ : tink_;
    for (float& s : samples) {
        s *= gain;
    }
    output_->play(std::move(samples), kSampleRate);
}

void CueSoundPlayer::beep() {
    if (output_ != nullptr && output_->available()) {
        output_->play(alert_, kSampleRate);
    } else if (fallbackAlert_) {
        fallbackAlert_();
    }
}

} // namespace kelvo
