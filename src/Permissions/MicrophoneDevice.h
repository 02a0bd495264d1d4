#pragma once

#include <QString>

namespace kelvo {

// The microphone the sound server records from by default, as far as it told: its name and its
// input level. Empty when the server was not asked or has no microphone.
struct MicrophoneDevice {
    QString name;           // the device's description ("Built-in Audio Analog Stereo")
    int volumePercent = -1; // the input level the server applies, 100 = unchanged; -1 unknown
    bool muted = false;

    bool found() const { return !name.isEmpty(); }
    bool operator==(const MicrophoneDevice&) const = default;
};

} // namespace kelvo
