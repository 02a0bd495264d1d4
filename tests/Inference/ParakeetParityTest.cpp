// Parity of our Parakeet implementation with tensors an independent reference computed from the
// shared tiny random-weight models on a real recording (skipped when the fixtures are absent).
#include "AsrFixtures.h"
#include "Inference/ParakeetDecoder.h"
#include "Inference/ParakeetEncoder.h"
#include "Inference/ParakeetFrontEnd.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvo;

namespace {

std::string asrDir() {
    return test::parakeetFixturesDir();
}

using test::readFloats;

QJsonObject manifest() {
    QFile f(QString::fromStdString(asrDir() + "parakeet-tiny-random.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).object();
}

float maxAbsDiff(const float* a, const std::vector<float>& b) {
    float m = 0;
    for (size_t i = 0; i < b.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

std::vector<int> ints(const QJsonValue& v) {
    std::vector<int> out;
    for (const auto& x : v.toArray())
        out.push_back(x.toInt());
    return out;
}

class ParakeetParity : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (asrDir().empty())
            GTEST_SKIP() << "shared fixtures not present";
    }
};

} // namespace

TEST(ParakeetParityFeatures, FrontEndMatchesReference) {
    if (asrDir().empty())
        GTEST_SKIP() << "shared fixtures not present";
    const auto model = ParakeetModel::load(asrDir() + "parakeet-tiny-random-f32.bin");
    const std::vector<float> audio = readFloats(asrDir() + "jfk_16k_f32le.raw");
    ASSERT_EQ(audio.size(), 176000u);
    EXPECT_EQ(ParakeetFrontEnd::stftFrames(176000), 1101);
    ParakeetFrontEnd fe(model->filterbank(), model->window(), model->config().fftSize);
    const Tensor features = fe.compute(audio.data(), static_cast<int64_t>(audio.size()));
    ASSERT_EQ(features.rows(), 1100);
    ASSERT_EQ(features.cols(), 128);
    // The reference is [mel][frame]; ours is [frame][mel].
    const std::vector<float> ref = readFloats(asrDir() + "parakeet-tiny-random_features.f32");
    float worst = 0;
    for (int64_t m = 0; m < 128; ++m)
        for (int64_t t = 0; t < 1100; ++t)
            worst =
                std::max(worst, std::fabs(features[t * 128 + m] - ref[static_cast<size_t>(m * 1100 + t)]));
    EXPECT_LE(worst, 1e-3f);
}

TEST_P(ParakeetParity, EncoderAndGreedyDecodingMatchReference) {
    const std::string kind = GetParam();
    const std::string stem = asrDir() + "parakeet-tiny-random-" + kind;
    const auto model = ParakeetModel::load(stem + ".bin");
    std::vector<float> refFeatures = readFloats(asrDir() + "parakeet-tiny-random_features.f32");
    Tensor features({1100, 128});
    for (int64_t m = 0; m < 128; ++m)
        for (int64_t t = 0; t < 1100; ++t)
            features[t * 128 + m] = refFeatures[static_cast<size_t>(m * 1100 + t)];

    ParakeetEncoder encoder(model);
    const Tensor sub = encoder.subsample(features);
    ASSERT_EQ(sub.rows(), 138);
    EXPECT_LE(maxAbsDiff(sub.data(), readFloats(stem + "_subsampled.f32")), 1e-2f);
    const Tensor enc = encoder.encode(features);
    ASSERT_EQ(enc.rows(), 138);
    EXPECT_LE(maxAbsDiff(enc.data(), readFloats(stem + "_encoder_out.f32")), 2e-3f);

    // Decoding the reference encoder output isolates the decoder from encoder rounding.
    Tensor refEnc({138, 64}, readFloats(stem + "_encoder_out.f32"));
    ParakeetDecoder decoder(model);
    decoder.decode(refEnc);
    const QJsonObject greedy =
        manifest()["models"].toObject()[QString::fromStdString(kind)].toObject()["greedy_tdt"].toObject();
    const auto tokens = ints(greedy["tokens"]), frames = ints(greedy["frames"]),
               durations = ints(greedy["durations"]);
    ASSERT_EQ(decoder.tokens().size(), tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(decoder.tokens()[i].id, tokens[i]) << i;
        EXPECT_EQ(decoder.tokens()[i].frame, frames[i]) << i;
        EXPECT_EQ(decoder.tokens()[i].duration, durations[i]) << i;
    }
    // The reference re-evaluates a blank predicted with duration 0 until the 10-symbol cap moves it
    // on (the same inputs give the same answer each time); we advance at once. This recording has
    // one such blank, so the reference counts 9 more steps, all of duration 0.
    EXPECT_EQ(decoder.steps() + 9, greedy["steps"].toInt());
    EXPECT_EQ(decoder.zeroDurationSteps() + 9, greedy["zero_duration_steps"].toInt());

    // End to end from the audio: same pieces, same text.
    const std::vector<float> audio = readFloats(asrDir() + "jfk_16k_f32le.raw");
    ParakeetRecognizer recognizer(model);
    const auto result = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));
    EXPECT_EQ(result.encoderFrames, 138);
    EXPECT_EQ(result.text, greedy["text"].toString().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Containers, ParakeetParity, ::testing::Values("f32", "f16"));
