#pragma once

#include <cstddef>
#include <span>
#include <utility>

namespace kelvo {

// Finds where speech begins and ends in a recording of 16 kHz mono samples, so that the silence before
// and after it is not given to a speech model: a model that is handed seconds of silence spends time on
// them and tends to invent text for them.
//
// Energy is measured over 20 ms frames. The recording's own noise floor is the 10th percentile of
// its frame levels (a dictation nearly always holds some silence before the first word); a frame is
// sound when it is kMarginDb above that floor — never less loud than kQuietLevel (digital silence and
// the faintest hiss are never sound) and never more than kLoudLevel (a recording that is loud
// throughout, with no silence to measure, is all sound). Speech begins at the first two consecutive
// sound frames (a lone click is not speech) and ends after the last two; a hang-over is added on each
// side so that soft onsets and fading word endings stay whole.
namespace SilenceTrimmer {

struct Settings {
    size_t frameSamples = 320;       // 20 ms
    double floorPercentile = 0.10;   // of the frame levels
    double marginDb = 12.0;          // above the floor
    double quietLevel = 0.001;       // RMS, −60 dBFS
    double loudLevel = 0.1;          // RMS, −20 dBFS
    size_t hangBeforeSamples = 3200; // 0.2 s
    size_t hangAfterSamples = 4800;  // 0.3 s
};

// The [begin, end) range of samples to keep; begin == end when the recording is all silence (or
// empty).
std::pair<size_t, size_t> speechRange(std::span<const float> samples, const Settings& settings = {});

} // namespace SilenceTrimmer

} // namespace kelvo
