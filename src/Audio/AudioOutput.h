#pragma once

#include <vector>

namespace kelvo {

// The sound server as the feedback cues see it: plays short mono clips on the default output
// device. Playing never blocks the caller and never reports failure to it: a clip that cannot be
// played is dropped. Clips may overlap. The real backend is PulseAudioOutput (Platform/Pulse);
// FakeAudioOutput drives tests.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;

    // Queues `samples` (mono float, -1..1, at `sampleRate` Hz) for playing and returns at once.
    virtual void play(std::vector<float> samples, int sampleRate) = 0;

    // False once the sound server was found unreachable, until it is reached again. Clips handed to
    // play() meanwhile still try to reach it.
    virtual bool available() const = 0;
};

} // namespace kelvo
