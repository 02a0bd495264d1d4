#include "Audio/AudioConverter.h"

#include "support/AudioTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

using kelvo::AudioBufferView;
using kelvo::AudioConverter;
using kelvo::AudioStreamFormat;

namespace {

AudioBufferView viewOf(const std::vector<float>& interleaved, AudioStreamFormat format) {
    return {interleaved.data(), interleaved.size() / static_cast<std::size_t>(format.channels), format};
}

// Feeds `seconds` of a 440 Hz sine in buffers of `bufferFrames` (the last one shorter) and returns
// everything the converter produced, with the filter's tail when `finish` is set.
std::vector<float> convertSine(AudioStreamFormat format, double seconds, std::size_t bufferFrames,
                               bool finish = true) {
    AudioConverter converter(format);
    EXPECT_TRUE(converter.isValid());
    const auto total = static_cast<std::size_t>(seconds * format.sampleRate);
    std::vector<float> out;
    for (std::size_t first = 0; first < total; first += bufferFrames) {
        const std::size_t frames = std::min(bufferFrames, total - first);
        const auto buffer = kelvo::test::sine(440.0, 0.5, format.sampleRate, format.channels, frames, first);
        converter.convert(viewOf(buffer, format), out);
    }
    if (finish) {
        converter.finish(out);
    }
    return out;
}

struct RateCase {
    AudioStreamFormat format;
    std::size_t bufferFrames;
};

class ConverterRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ConverterRate, GivesSixteenThousandMonoSamplesPerSecond) {
    const auto [format, bufferFrames] = GetParam();
    const double seconds = 3.0;
    const auto out = convertSine(format, seconds, bufferFrames);
    EXPECT_NEAR(static_cast<double>(out.size()) / seconds, 16000.0, 160.0);
    // Without the tail the filter holds back well under a tenth of a second.
    const auto streamed = convertSine(format, seconds, bufferFrames, false);
    EXPECT_GT(streamed.size(), out.size() - 1600);
    // The tone survives at its level (a 0.5 sine, channels averaged).
    const std::vector<float> steady(out.begin() + 4000, out.end() - 4000);
    EXPECT_NEAR(kelvo::test::toneAmplitude(steady, 440.0), 0.5, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConverterRate,
                         ::testing::Values(RateCase{{48000, 2}, 2048}, RateCase{{44100, 1}, 2048},
                                           RateCase{{48000, 1}, 480}, RateCase{{22050, 2}, 333},
                                           RateCase{{96000, 6}, 4096}, RateCase{{16000, 1}, 160}),
                         [](const ::testing::TestParamInfo<RateCase>& param) {
                             return std::to_string(param.param.format.sampleRate) + "Hz_" +
                                    std::to_string(param.param.format.channels) + "ch_" +
                                    std::to_string(param.param.bufferFrames);
                         });

TEST(ConverterContinuity, StreamedBuffersMatchOneLongBufferWithoutClicks) {
    const AudioStreamFormat format{48000, 2};
    // Odd, varying buffer sizes put joins at every phase of the filter.
    const auto oneShot = convertSine(format, 2.0, 96000);
    const auto streamed = convertSine(format, 2.0, 509);
    ASSERT_GT(streamed.size(), 30000u);
    const std::size_t common = std::min(oneShot.size(), streamed.size());
    for (std::size_t i = 0; i < common; ++i) {
        ASSERT_NEAR(streamed[i], oneShot[i], 1e-4) << "sample " << i;
    }
    // A 440 Hz sine of amplitude 0.5 moves at most 2π·440·0.5/16000 per sample; a click at a join
    // would jump further.
    const double maxStep = 2.0 * std::numbers::pi * 440.0 * 0.5 / 16000.0 * 1.05;
    for (std::size_t i = 1000; i < streamed.size(); ++i) {
        ASSERT_LE(std::abs(streamed[i] - streamed[i - 1]), maxStep) << "jump at sample " << i;
    }
}

TEST(ConverterChannels, AveragesChannelsAndIgnoresForeignBuffers) {
    const AudioStreamFormat stereo{48000, 2};
    AudioConverter converter(stereo);
    // Channel 1 is channel 0 inverted: the average is silence.
    auto buffer = kelvo::test::sine(440.0, 0.8, 48000, 2, 48000);
    for (std::size_t i = 1; i < buffer.size(); i += 2) {
        buffer[i] = -buffer[i - 1];
    }
    std::vector<float> out;
    converter.convert(viewOf(buffer, stereo), out);
    ASSERT_FALSE(out.empty());
    EXPECT_LT(kelvo::test::rms(out.data(), out.size()), 1e-4);

    // A buffer in another format is dropped rather than resampled at the wrong rate.
    const auto mono = kelvo::test::sine(440.0, 0.8, 44100, 1, 4410);
    out.clear();
    EXPECT_EQ(converter.convert(viewOf(mono, {44100, 1}), out), 0u);
    EXPECT_TRUE(out.empty());

    AudioConverter invalid({0, 2});
    EXPECT_FALSE(invalid.isValid());
}

} // namespace
