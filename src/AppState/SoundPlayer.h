#pragma once

#include "AppState/FeedbackSound.h"

namespace kelvo {

// Plays the feedback cues and the desktop's alert sound. Playing never blocks and never fails
// loudly: a missing sound server simply means silence.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // `volume` is 0..1.
    virtual void play(FeedbackSound sound, double volume) = 0;
    // The alert sound used for refusals.
    virtual void beep() = 0;
};

} // namespace kelvo
