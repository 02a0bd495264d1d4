#include "Audio/CueSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace kelvo {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

std::size_t frames(double seconds, int sampleRate) {
    return static_cast<std::size_t>(std::lround(seconds * sampleRate));
}

// 0 at x = 0 rising smoothly to 1 at x = 1 (half a raised cosine), so a fade has no corner.
double smoothRamp(double x) {
    const double clamped = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * clamped);
}

// The fade every cue gets: a rise over `attack` seconds and a fall to zero over `release` seconds
// at the very end, both smooth.
double edgeGain(std::size_t i, std::size_t length, int sampleRate, double attack, double release) {
    const double t = static_cast<double>(i) / sampleRate;
    const double left = static_cast<double>(length - 1 - i) / sampleRate;
    return smoothRamp(t / attack) * smoothRamp(left / release);
}

// Removes the mean with a Hann-shaped correction, which is zero at both ends and so keeps the
// silent edges, then scales the cue to `peak` and hands it out as floats.
std::vector<float> finish(std::vector<double> samples, double peak) {
    const std::size_t n = samples.size();
    if (n < 3) {
        return std::vector<float>(n, 0.0f);
    }
    std::vector<double> window(n);
    double windowSum = 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(n - 1));
        windowSum += window[i];
        sum += samples[i];
    }
    const double offset = sum / windowSum;
    double loudest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] -= offset * window[i];
        loudest = std::max(loudest, std::abs(samples[i]));
    }
    const double gain = loudest > 0.0 ? peak / loudest : 0.0;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(samples[i] * gain);
    }
    return out;
}

// One decaying partial of a struck or plucked sound.
struct Partial {
    double ratio;     // frequency relative to the fundamental
    double amplitude; // relative level at the strike
    double decay;     // seconds for the level to fall to 1/e
};

// A note made of `partials` over `fundamental`, starting `start` seconds into a buffer of
// `samples`, lasting `length` seconds with its own attack and release.
void addNote(std::vector<double>& samples, int sampleRate, double start, double length, double fundamental,
             std::initializer_list<Partial> partials, double attack, double release) {
    const std::size_t first = frames(start, sampleRate);
    const std::size_t count =
        std::min(frames(length, sampleRate), samples.size() - std::min(first, samples.size()));
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double value = 0.0;
        for (const Partial& p : partials) {
            value += p.amplitude * std::exp(-t / p.decay) * std::sin(kTwoPi * fundamental * p.ratio * t);
        }
        samples[first + i] += value * edgeGain(i, count, sampleRate, attack, release);
    }
}

} // namespace

std::vector<float> CueSynthesizer::pop(int sampleRate) {
    // A sine whose pitch drops from about 1.1 kHz to 260 Hz within a few milliseconds, with a
    // touch of its octave: heard as a soft round "pop" rather than a tone.
    constexpr double kLength = 0.080;
    constexpr double kLow = 260.0;
    constexpr double kHigh = 1100.0;
    constexpr double kSweep = 0.010;
    const std::size_t n = frames(kLength, sampleRate);
    std::vector<double> samples(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double frequency = kLow + (kHigh - kLow) * std::exp(-t / kSweep);
        const double level = std::exp(-t / 0.020);
        samples[i] = level * (std::sin(phase) + 0.25 * std::sin(2.0 * phase)) *
                     edgeGain(i, n, sampleRate, 0.0015, 0.012);
        phase += kTwoPi * frequency / sampleRate;
    }
    return finish(std::move(samples), 0.9);
}

std::vector<float> CueSynthesizer::tink(int sampleRate) {
    // The first three modes of a free bar (1 : 2.756 : 5.404) over 2.6 kHz, the higher ones dying
    // faster: a bright, short ping. Partials above the rate's Nyquist limit are left out.
    constexpr double kLength = 0.170;
    constexpr double kFundamental = 2600.0;
    const std::size_t n = frames(kLength, sampleRate);
    std::vector<double> samples(n);
    const double nyquist = sampleRate / 2.0;
    const Partial modes[] = {{1.0, 1.0, 0.050}, {2.756, 0.45, 0.025}, {5.404, 0.2, 0.012}};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double value = 0.0;
        for (const Partial& p : modes) {
            if (kFundamental * p.ratio < nyquist * 0.9) {
                value += p.amplitude * std::exp(-t / p.decay) * std::sin(kTwoPi * kFundamental * p.ratio * t);
            }
        }
        samples[i] = value * edgeGain(i, n, sampleRate, 0.0008, 0.030);
    }
    return finish(std::move(samples), 0.6);
}

std::vector<float> CueSynthesizer::alert(int sampleRate) {
    // Two soft notes a fifth apart, high then low (G5, C5), each with a few harmonics: a short
    // "not now" sound, clearly unlike the pop and the tink.
    constexpr double kLength = 0.260;
    std::vector<double> samples(frames(kLength, sampleRate));
    addNote(samples, sampleRate, 0.0, 0.120, 784.0,
            {{1.0, 1.0, 0.060}, {2.0, 0.3, 0.040}, {3.0, 0.15, 0.030}}, 0.003, 0.020);
    addNote(samples, sampleRate, 0.100, 0.160, 523.25,
            {{1.0, 1.0, 0.070}, {2.0, 0.3, 0.045}, {3.0, 0.15, 0.030}}, 0.003, 0.040);
    return finish(std::move(samples), 0.7);
}

} // namespace kelvo
