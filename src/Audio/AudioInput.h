#pragma once

#include "Audio/AudioBufferView.h"

#include <QString>

#include <functional>

namespace kelvo {

// The sound server as the recorder sees it: capture from the default input device, delivering
// interleaved float frames in the device's own rate and channel count, and a signal when the device
// configuration changes under a running capture. The real backend is PulseAudioInput
// (Platform/Pulse); FakeAudioInput drives tests.
class AudioInput {
public:
    struct Callbacks {
        // Runs on the input's own capture thread, once per captured buffer.
        std::function<void(const AudioBufferView&)> onBuffer;
        // Runs on any thread, at most once per start: the default source or the device being
        // recorded changed or disappeared, or the server went away. Capture has ended by then.
        std::function<void(const QString& reason)> onDeviceLost;
    };

    virtual ~AudioInput() = default;

    // Starts capturing the default input device. Returns false and sets `error` (a sentence saying
    // what went wrong) when capture cannot start; then no callback is ever called.
    virtual bool start(Callbacks callbacks, QString* error) = 0;

    // Stops capturing. When it returns, no callback of the stopped capture is running or will run.
    // Harmless when not capturing. Never called from inside a callback.
    virtual void stop() = 0;

    // The device the last start() recorded or tried to record, as the user knows it (e.g. "“Built-in
    // Audio Analog Stereo” (alsa_input.pci-0000_00_1f.3.analog-stereo)"); empty when no device was
    // reached (no sound server, or no start yet). Read on the thread that calls start().
    virtual QString deviceName() const { return {}; }
};

} // namespace kelvo
