#pragma once

#include "Audio/AudioOutput.h"

#include <memory>

namespace kelvo {

// Plays short clips on the sound server's default sink through libpulse (PulseAudio, or PipeWire's
// Pulse service). Each clip gets its own playback stream with the media role "event", so the
// desktop treats it as a notification sound (under its volume for system sounds); clips overlap
// freely, up to a few at a time. A worker thread connects in the background as soon as the output
// exists and opens a stream when a clip comes, so play() never waits for the server. When the
// server cannot be reached the clip is dropped, one warning is logged for the outage, and the next
// clip tries again.
class PulseAudioOutput : public AudioOutput {
public:
    PulseAudioOutput();
    ~PulseAudioOutput() override;
    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    void play(std::vector<float> samples, int sampleRate) override;
    bool available() const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kelvo
