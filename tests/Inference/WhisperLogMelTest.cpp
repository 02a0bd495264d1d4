/*
 * Checks the log-mel computation against two independent answers: a slow double-precision DFT
 * written here and a stored mel of a recording. The reference function takes the same samples and
 * filter bank as the class under test and lays its result out row by row per mel band, so the
 * outputs compare index by index. Two further tests fix the refusal of a wrongly sized filter bank
 * and the value of pure silence. The recording test is skipped when its fixtures are absent.
 */
#include "Inference/WhisperLogMel.h"

#include "WhisperTestFiles.h"
#include "support/ServiceSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace kelvo {
namespace {

// Straightforward evaluation of the same definition: reflect padding, periodic Hann, direct DFT.
std::vector<double> referenceLogMel(const std::vector<float>& x, const std::vector<float>& filters, int mels,
                                    size_t& frames) {
    const long n = static_cast<long>(x.size());
    std::vector<double> padded;
    // 200 samples, half a window, are mirrored on each side, which centres frame t on sample
    // 160·t. The edge sample is not repeated: index -1 reads x[1] and index n reads x[n-2]. The
    // input must hold at least 201 samples, or the mirrored index leaves it.
    for (long i = -200; i < n + 200; ++i) {
        long j = i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i);
        padded.push_back(x[static_cast<size_t>(j)]);
    }
    // Integer division: 2000 samples give 12 frames, although the padded signal has room for a
    // 13th.
    frames = static_cast<size_t>(n / 160);
    std::vector<double> out(static_cast<size_t>(mels) * frames);
    for (size_t t = 0; t < frames; ++t) {
        std::vector<double> power(201);
        for (int k = 0; k < 201; ++k) {
            double re = 0, im = 0;
            for (int j = 0; j < 400; ++j) {
                const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / 400);
                const double v = padded[t * 160 + static_cast<size_t>(j)] * w;
                re += v * std::cos(2 * std::numbers::pi * j * k / 400);
                im -= v * std::sin(2 * std::numbers::pi * j * k / 400);
            }
            power[static_cast<size_t>(k)] = re * re + im * im;
        }
        for (int m = 0; m < mels; ++m) {
            double s = 0;
            for (int k = 0; k < 201; ++k)
                s += filters[static_cast<size_t>(m * 201 + k)] * power[static_cast<size_t>(k)];
            out[static_cast<size_t>(m) * frames + t] = std::log10(std::max(s, 1e-10));
        }
    }
    // The maximum spans all bands and frames, so the clamp has to wait until the whole matrix is
    // filled.
    const double top = *std::max_element(out.begin(), out.end());
    for (double& v : out)
        v = (std::max(v, top - 8) + 4) / 4;
    return out;
}

TEST(WhisperLogMel, MatchesDirectEvaluation) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int mels = 5;
    std::vector<float> filters(mels * 201, 0.0f);
    for (int m = 0; m < mels; ++m)
        for (int k = 10 * m; k < 10 * m + 60; ++k)
            filters[static_cast<size_t>(m * 201 + k)] = u(rng) * 0.01f;
    // A loud burst, then near-silence, so the clamp at max − 8 takes effect.
    std::vector<float> x(2000);
    // An amplitude a million times smaller lowers the power by about 12 decades, well past the 8
    // that the clamp keeps.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = i < 700 ? u(rng) - 0.5f : (u(rng) - 0.5f) * 1e-6f;

    size_t expectedFrames = 0;
    const std::vector<double> expected = referenceLogMel(x, filters, mels, expectedFrames);
    size_t frames = 0;
    const std::vector<float> got = WhisperLogMel(filters, mels).compute(x, 0, frames);
    ASSERT_EQ(frames, expectedFrames);
    ASSERT_EQ(got.size(), expected.size());
    double maxDiff = 0;
    for (size_t i = 0; i < got.size(); ++i)
        maxDiff = std::max(maxDiff, std::abs(got[i] - expected[i]));
    EXPECT_LT(maxDiff, 1e-5);
    EXPECT_NEAR(*std::min_element(got.begin(), got.end()), *std::max_element(got.begin(), got.end()) - 2.0f,
                1e-5); // clamped 8 below, scaled by ¼
}

TEST(WhisperLogMel, RejectsFiltersOfTheWrongSize) {
    // A filter needs 201 weights, one for each bin of a 400-point DFT from 0 to 200; here each is
    // one short.
    EXPECT_THROW(WhisperLogMel(std::vector<float>(128 * 200), 128), std::invalid_argument);
}

TEST(WhisperLogMel, SilentWindowIsFlat) {
    std::vector<float> filters(3 * 201, 0.5f);
    const std::vector<float> mel = WhisperLogMel(filters, 3).window(std::vector<float>(16000, 0.0f));
    ASSERT_EQ(mel.size(), 3u * 3000u);
    // Zero power is floored to 1e-10, whose log10 is -10. The maximum is then -10 as well, so the
    // clamp changes nothing and each value is -1.5.
    for (float v : mel)
        ASSERT_FLOAT_EQ(v, (-10.0f + 4.0f) / 4.0f);
}

TEST(WhisperLogMel, MatchesReferenceMelOfRecording) {
    const std::string model = test::asrFixture("whisper-tiny-random-f32.bin");
    const std::string audio = test::asrFixture("jfk_16k_f32le.raw");
    const std::string reference = test::asrFixture("whisper-tiny-random_mel_128x3000.f32");
    if (model.empty() || audio.empty() || reference.empty())
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not available");
    const test::WhisperPreamble preamble = test::readWhisperPreamble(model);
    const std::vector<float> samples = test::readFloats(audio);
    const std::vector<float> expected = test::readFloats(reference);
    ASSERT_EQ(samples.size(), 176000u);

    const std::vector<float> mel = WhisperLogMel(preamble.filters, preamble.melCount).window(samples);
    ASSERT_EQ(mel.size(), expected.size());
    float maxDiff = 0;
    for (size_t i = 0; i < mel.size(); ++i)
        maxDiff = std::max(maxDiff, std::abs(mel[i] - expected[i]));
    EXPECT_LE(maxDiff, 2e-4f);
}

} // namespace
} // namespace kelvo
