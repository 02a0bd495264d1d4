/*
 * Measures one RMS level per frame, sets a threshold from a low percentile of those levels, and
 * returns the span between the first and last adjacent pairs of frames that exceed it, widened and
 * clipped to the recording.
 */
#include "Inference/SilenceTrimmer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo::SilenceTrimmer {

std::pair<size_t, size_t> speechRange(std::span<const float> samples, const Settings& settings) {
    const size_t frame = std::max<size_t>(1, settings.frameSamples);
    // Rounds up, so a short tail forms its own frame; its level is divided by its real length
    // below.
    const size_t frames = (samples.size() + frame - 1) / frame;
    if (frames == 0)
        return {0, 0};
    std::vector<double> level(frames);
    for (size_t f = 0; f < frames; ++f) {
        const size_t begin = f * frame;
        const size_t end = std::min(samples.size(), begin + frame);
        double sum = 0.0;
        for (size_t i = begin; i < end; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        level[f] = std::sqrt(sum / static_cast<double>(end - begin));
    }
    std::vector<double> sorted = level;
    // Truncates to an index: 101 frames at 0.10 give rank 10, fewer than 11 give rank 0, the
    // quietest frame.
    const auto rank =
        static_cast<size_t>(std::clamp(settings.floorPercentile, 0.0, 1.0) * static_cast<double>(frames - 1));
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank), sorted.end());
    const double floor = sorted[rank];
    // 12 dB is a factor of about 3.98, so a floor of 0.005 gives a threshold near 0.02.
    const double threshold = std::max(
        settings.quietLevel, std::min(floor * std::pow(10.0, settings.marginDb / 20.0), settings.loudLevel));

    const auto sound = [&](size_t f) { return level[f] > threshold; };
    size_t first = frames;
    size_t last = 0;
    for (size_t f = 0; f + 1 < frames; ++f) {
        if (sound(f) && sound(f + 1)) {
            first = std::min(first, f);
            last = f + 1;
        }
    }
    if (frames == 1 && sound(0)) // a recording of one frame has no neighbour to confirm it
        first = last = 0;
    if (first == frames)
        return {0, 0};
    const size_t begin = first * frame;
    const size_t end = std::min(samples.size(), (last + 1) * frame);
    // Compares before subtracting, because size_t would wrap below zero.
    return {begin > settings.hangBeforeSamples ? begin - settings.hangBeforeSamples : 0,
            std::min(samples.size(), end + settings.hangAfterSamples)};
}

} // namespace kelvo::SilenceTrimmer
