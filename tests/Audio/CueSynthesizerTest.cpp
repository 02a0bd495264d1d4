// The synthesized feedback cues: lengths, levels, silent edges, no DC offset, and that the pop is
// low and the tink bright.
#include "Audio/CueSynthesizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

using kelvo::CueSynthesizer;

namespace {

// One cue and the limits it has to meet. The same limits apply at all sample rates the tests use,
// since they are given in seconds and Hz.
struct CueCase {
    std::string name;
    // Takes the sample rate in Hz and returns the samples.
    std::vector<float> (*make)(int);
    double minSeconds;
    double maxSeconds;
    double minPitch; // dominant frequency range, Hz
    double maxPitch;
};

// googletest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the parameter.
void PrintTo(const CueCase& c, std::ostream* os) {
    *os << c.name;
}

float peakOf(const std::vector<float>& s, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = from; i < std::min(to, s.size()); ++i) {
        peak = std::max(peak, std::abs(s[i]));
    }
    return peak;
}

// Half the zero-crossing rate: the frequency that dominates the cue.
double dominantFrequency(const std::vector<float>& s, int rate) {
    // A 440 Hz tone lasting 0.1 s changes sign about 88 times, and 88 / 2 / 0.1 is 440. Zero
    // counts as positive, so silent stretches add no crossings.
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if ((s[i - 1] < 0.0f) != (s[i] < 0.0f)) {
            ++crossings;
        }
    }
    return crossings / 2.0 / (static_cast<double>(s.size()) / rate);
}

class CueSynthesizerTest : public ::testing::TestWithParam<CueCase> {};

TEST_P(CueSynthesizerTest, IsShortQuietAtTheEdgesAndCentred) {
    const CueCase& c = GetParam();
    for (const int rate : {48000, 44100, 16000}) {
        SCOPED_TRACE(rate);
        const std::vector<float> cue = c.make(rate);
        const double seconds = static_cast<double>(cue.size()) / rate;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);

        // Checked before the peak because std::max(peak, NaN) keeps peak: a NaN sample would go
        // unnoticed in peakOf().
        ASSERT_TRUE(std::all_of(cue.begin(), cue.end(), [](float s) { return std::isfinite(s); }));
        const float peak = peakOf(cue, 0, cue.size());
        EXPECT_LE(peak, 1.0f);
        EXPECT_GE(peak, 0.5f);

        // Starting or stopping at a non-zero level would click: both ends are faded to silence.
        const auto ms = [rate](double m) { return static_cast<std::size_t>(m * rate / 1000.0); };
        EXPECT_LT(std::abs(cue.front()), 1e-4f);
        EXPECT_LT(std::abs(cue.back()), 1e-4f);
        // 0.1 ms is 4 samples at 48 kHz but 1.6 at 16 kHz, cut to 1; the lower bound of 1 keeps
        // the range from becoming empty at lower rates.
        EXPECT_LT(peakOf(cue, 0, std::max<std::size_t>(ms(0.1), 1)), 0.05f * peak);
        EXPECT_LT(peakOf(cue, cue.size() - ms(1.0), cue.size()), 0.05f * peak);

        const double mean = std::accumulate(cue.begin(), cue.end(), 0.0) / static_cast<double>(cue.size());
        EXPECT_LT(std::abs(mean), 1e-4);

        const double pitch = dominantFrequency(cue, rate);
        EXPECT_GE(pitch, c.minPitch);
        EXPECT_LE(pitch, c.maxPitch);
    }
}

TEST_P(CueSynthesizerTest, IsTheSameEveryTime) {
    EXPECT_EQ(GetParam().make(48000), GetParam().make(48000));
}

// The last argument turns the name into the test's suffix, as in
// Cues/CueSynthesizerTest.IsTheSameEveryTime/pop, so names must be unique and valid in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cues, CueSynthesizerTest,
    ::testing::Values(CueCase{"pop", &CueSynthesizer::pop, 0.060, 0.090, 150.0, 900.0},
                      CueCase{"tink", &CueSynthesizer::tink, 0.120, 0.200, 2000.0, 4000.0},
                      CueCase{"alert", &CueSynthesizer::alert, 0.200, 0.300, 400.0, 900.0}),
    [](const auto& param) { return param.param.name; });

} // namespace
