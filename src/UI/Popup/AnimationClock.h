#pragma once

namespace kelvo {

// The time base of the drawn animations (waveform bars, pop-up width changes): seconds on a
// monotonic clock since its first use in this process, shared so every view reads the same phase.
class AnimationClock {
public:
    static double now();
};

} // namespace kelvo
