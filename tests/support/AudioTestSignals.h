/*
 * Generates sine test signals and measures level, tone strength and loud length of sample buffers.
 * The sums run in double, so long float buffers lose little precision. Apart from sine(), the
 * helpers treat a buffer as one plain run of samples and give zero for an empty one.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace kelvo::test {

// Interleaved frames of a sine on every channel.
inline std::vector<float> sine(double frequency, double amplitude, int sampleRate, int channels,
                               std::size_t frames, std::size_t firstFrame = 0) {
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // Time counts from firstFrame, so blocks made one after another join without a phase jump.
        // At 1000 Hz and 16000 Hz sampling, frame 4 is a quarter cycle and gives the full
        // amplitude.
        const double t = static_cast<double>(firstFrame + i) / sampleRate;
        const auto value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * t));
        for (int c = 0; c < channels; ++c) {
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
        }
    }
    return out;
}

inline double rms(const float* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return count == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(count));
}

// Relative strength of `frequency` in a 16 kHz signal (Goertzel power normalised to an amplitude).
inline double toneAmplitude(const std::vector<float>& samples, double frequency, int sampleRate = 16000) {
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sine of amplitude A over N samples and whole cycles has power (A*N/2)^2, so
    // 2*sqrt(power)/N gives A back. Rounding can push the power just below zero, hence the max().
    return samples.empty() ? 0.0
                           : 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(samples.size());
}

// Sum of the squared samples.
inline double energy(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return sum;
}

// Samples from the first to the last one louder than `threshold`, both included.
inline std::size_t loudSpan(const std::vector<float>& samples, float threshold) {
    const auto loud = [&](float s) { return std::abs(s) > threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return 0;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    // last.base() points one past the last loud sample, so loud samples at 3 and 7 give 5.
    return static_cast<std::size_t>(std::distance(first, last.base()));
}

} // namespace kelvo::test
