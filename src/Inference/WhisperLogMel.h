#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kelvo {

// Log-mel spectrogram that Whisper models take as input: 16 kHz samples, a 400-point STFT (periodic Hann
// window, hop 160, reflect padding of 200 at both ends, last frame dropped), power spectrum, the model's
// mel filter bank, log10 clamped at 1e-10, then clamped to at most 8 below the maximum of the whole
// spectrogram and scaled as (x + 4) / 4.
class WhisperLogMel {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int fftSize = 400;
    static constexpr int hop = 160;
    static constexpr int bins = fftSize / 2 + 1;
    static constexpr int windowFrames = 3000;                // one 30 s window
    static constexpr size_t windowSamples = 30 * sampleRate; // 480 000

    // `filters` is the model's filter bank, [melCount × 201] row-major. Throws std::invalid_argument when
    // the sizes do not match.
    WhisperLogMel(std::vector<float> filters, int melCount);

    int melCount() const { return m_melCount; }

    // Log-mel of `samples` followed by `zeroPadding` zero samples: [melCount × frames] row-major with
    // frames = (samples + zeroPadding) / 160. The clamp uses the maximum over all of these frames.
    std::vector<float> compute(std::span<const float> samples, size_t zeroPadding, size_t& frames) const;

    // Input of one 30 s window: the log-mel of `samples` (at most 30 s are used) followed by 30 s of
    // silence, cut to the first 3000 frames — [melCount × 3000] row-major.
    std::vector<float> window(std::span<const float> samples) const;

private:
    std::vector<float> m_filters;
    int m_melCount;
};

} // namespace kelvo
