#pragma once

#include "Audio/AudioBufferView.h"
#include "Audio/AudioStreamFormat.h"

#include <cstddef>
#include <vector>

struct soxr;

namespace kelvo {

// Streaming conversion of captured buffers to the working format: 32-bit float, mono, 16 000 Hz.
// Channels are averaged into one, then a libsoxr resampler brings the rate to 16 kHz. The resampler
// is never told that the input has ended, so its filter state carries across buffers and a continuous
// signal stays continuous at buffer joins. One converter serves one recording of one input format.
class AudioConverter {
public:
    static constexpr int kTargetRate = 16000;

    explicit AudioConverter(AudioStreamFormat input);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    // False when the input format is unusable or the resampler could not be created; then
    // convert() produces nothing.
    bool isValid() const;
    const AudioStreamFormat& inputFormat() const { return m_input; }

    // Converts one buffer in the input format and appends the 16 kHz mono samples that are ready
    // to `out`. Returns how many were appended (0 for a buffer of another format or on a
    // resampler error, which drops that buffer).
    std::size_t convert(const AudioBufferView& buffer, std::vector<float>& out);

    // Ends the input: appends the samples the filter still holds back (a few tens of milliseconds)
    // to `out` and returns how many. The converter produces nothing after that.
    std::size_t finish(std::vector<float>& out);

private:
    AudioStreamFormat m_input;
    soxr* m_resampler = nullptr;
    bool m_passThrough = false;
    bool m_finished = false;
    std::vector<float> m_mono;
};

} // namespace kelvo
