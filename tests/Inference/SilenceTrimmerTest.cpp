#include "Inference/SilenceTrimmer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kelvo {
namespace {

constexpr size_t kRate = 16000;

size_t at(double seconds) {
    return static_cast<size_t>(seconds * kRate);
}

// `seconds` of noise at an RMS of `level` (0: digital silence).
std::vector<float> floorOf(double seconds, double level, unsigned seed = 7) {
    std::vector<float> s(at(seconds));
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, static_cast<float>(level));
    if (level > 0)
        for (float& v : s)
            v = n(rng);
    return s;
}

// Adds a 300 Hz tone of RMS `level` over [from, to) seconds.
void tone(std::vector<float>& s, double from, double to, double level = 0.1) {
    const double amplitude = level * std::sqrt(2.0);
    for (size_t i = at(from); i < at(to) && i < s.size(); ++i)
        s[i] += static_cast<float>(amplitude * std::sin(2.0 * M_PI * 300.0 * static_cast<double>(i) / kRate));
}

// Speech (here: tone bursts) is kept with 0.2 s before and 0.3 s after it, above whatever floor the
// recording has; silence and noise alone, or a lone click, are no speech at all.
TEST(SilenceTrimmer, KeepsTheSpeechAndItsHangOver) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        double begin, end; // seconds; begin == end: all silence
    };
    std::vector<Case> cases;
    {
        std::vector<float> s = floorOf(5.0, 0.0); // a 5 s dictation, 1 s of silence on each side
        tone(s, 1.0, 4.0);
        cases.push_back({"3 s in 5 s of digital silence", s, 0.8, 4.3});
    }
    {
        std::vector<float> s = floorOf(6.0, 0.005); // room noise at −46 dBFS
        tone(s, 1.5, 2.0, 0.05);
        tone(s, 3.0, 4.0, 0.05);
        cases.push_back({"two bursts over a noise floor", s, 1.3, 4.3});
    }
    {
        std::vector<float> s = floorOf(4.0, 0.03); // a loud fan at −30 dBFS
        tone(s, 2.0, 3.0, 0.3);
        cases.push_back({"a burst over a loud floor", s, 1.8, 3.3});
    }
    {
        std::vector<float> s = floorOf(3.0, 0.0);
        tone(s, 0.0, 3.0, 0.1);
        cases.push_back({"loud throughout: nothing to trim", s, 0.0, 3.0});
    }
    {
        std::vector<float> s = floorOf(2.0, 0.0);
        tone(s, 0.05, 1.0, 0.1);
        cases.push_back({"speech from the start: the hang-over stops at the edge", s, 0.0, 1.3});
    }
    cases.push_back({"digital silence", floorOf(5.0, 0.0), 0, 0});
    cases.push_back({"noise alone", floorOf(5.0, 0.01), 0, 0});
    cases.push_back({"hiss under −60 dBFS with a fainter floor", floorOf(5.0, 0.0005), 0, 0});
    {
        std::vector<float> s = floorOf(5.0, 0.002);
        for (size_t i = at(2.5); i < at(2.5) + 80; ++i) // a 5 ms click
            s[i] = 0.8f;
        cases.push_back({"a lone click", s, 0, 0});
    }
    cases.push_back({"empty", {}, 0, 0});

    for (const Case& c : cases) {
        const auto [begin, end] = SilenceTrimmer::speechRange(c.samples);
        if (c.begin == c.end) {
            EXPECT_EQ(begin, end) << c.name;
            continue;
        }
        // Frame resolution: 20 ms.
        EXPECT_NEAR(static_cast<double>(begin) / kRate, c.begin, 0.021) << c.name;
        EXPECT_NEAR(static_cast<double>(end) / kRate, c.end, 0.021) << c.name;
    }
}

} // namespace
} // namespace kelvo
