#pragma once

namespace kelvo {

// Shape of the interleaved 32-bit float frames an audio input delivers: the device's own sample
// rate and channel count.
struct AudioStreamFormat {
    int sampleRate = 0;
    int channels = 0;

    bool isValid() const { return sampleRate > 0 && channels > 0; }
    friend bool operator==(const AudioStreamFormat&, const AudioStreamFormat&) = default;
};

} // namespace kelvo
