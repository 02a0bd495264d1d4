#pragma once

#include "Audio/AudioInput.h"

#include <memory>

namespace kelvo {

// Captures the sound server's default source through libpulse (PulseAudio, or PipeWire's Pulse
// service): one record stream on that source in its own rate and channel layout, delivered as
// interleaved float in buffers of 2048 frames. While recording it watches the server: the default
// source switching to another one, the recorded source disappearing or changing its format or
// active port (a headset plugged in or out), or the server going away end the capture and report
// a device change. Volume and mute changes do not.
class PulseAudioInput : public AudioInput {
public:
    PulseAudioInput();
    ~PulseAudioInput() override;

    bool start(Callbacks callbacks, QString* error) override;
    void stop() override;
    QString deviceName() const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kelvo
