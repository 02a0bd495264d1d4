// Parity of our Parakeet implementation with tensors an independent reference computed from the
// shared tiny random-weight models on a real recording (skipped when the fixtures are absent).
#include "AsrFixtures.h"
#include "Inference/ParakeetDecoder.h"
#include "Inference/ParakeetEncoder.h"
#include "Inference/ParakeetFrontEnd.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "support/ServiceSkip.h"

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
            KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not present");
    }
};

} // namespace

// The reference features as the manifest lays them out ([mel][frame]), turned into ours
// ([frame][mel]).
Tensor referenceFeatures() {
    const QJsonObject entry = manifest()["features"].toObject();
    const std::vector<int64_t> shape = test::manifestShape(entry);
    const int64_t mels = shape.at(0), frames = shape.at(1);
    const std::vector<float> ref = readFloats(asrDir() + entry["file"].toString().toStdString());
    Tensor features({frames, mels});
    for (int64_t m = 0; m < mels; ++m)
        for (int64_t t = 0; t < frames; ++t)
            features[t * mels + m] = ref.at(static_cast<size_t>(m * frames + t));
    return features;
}

TEST(ParakeetParityFeatures, FrontEndMatchesReference) {
    if (asrDir().empty())
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not present");
    const QJsonObject all = manifest();
    const QJsonObject entry = all["features"].toObject();
    const auto model = ParakeetModel::load(asrDir() + all["models"]["f32"]["file"].toString().toStdString());
    const std::vector<float> audio = readFloats(asrDir() + all["audio"].toString().toStdString());
    const auto samples = static_cast<int64_t>(audio.size());
    ASSERT_EQ(samples, all["audio_samples"].toInteger());
    EXPECT_EQ(ParakeetFrontEnd::stftFrames(samples), entry["stft_frames"].toInteger());
    ParakeetFrontEnd fe(model->filterbank(), model->window(), model->config().fftSize);
    const Tensor features = fe.compute(audio.data(), samples);
    const Tensor expected = referenceFeatures();
    ASSERT_EQ(features.shape(), expected.shape());
    ASSERT_EQ(features.rows(), entry["valid_frames"].toInteger());
    EXPECT_LE(maxAbsDiff(features.data(), expected.values()), 1e-3f);
}

TEST_P(ParakeetParity, EncoderAndGreedyDecodingMatchReference) {
    const QJsonObject all = manifest();
    const QJsonObject entry = all["models"].toObject()[QLatin1String(GetParam())].toObject();
    const auto model = ParakeetModel::load(asrDir() + entry["file"].toString().toStdString());
    const Tensor features = referenceFeatures();
    const std::vector<int64_t> subShape = test::manifestShape(entry["subsampled"]);
    const std::vector<int64_t> encShape = test::manifestShape(entry["encoder_out"]);
    const std::vector<float> refEncoded =
        readFloats(asrDir() + entry["encoder_out"]["file"].toString().toStdString());

    ParakeetEncoder encoder(model);
    const Tensor sub = encoder.subsample(features);
    ASSERT_EQ(sub.shape(), subShape);
    EXPECT_LE(
        maxAbsDiff(sub.data(), readFloats(asrDir() + entry["subsampled"]["file"].toString().toStdString())),
        1e-2f);
    const Tensor enc = encoder.encode(features);
    ASSERT_EQ(enc.shape(), encShape);
    EXPECT_LE(maxAbsDiff(enc.data(), refEncoded), 2e-3f);

    // Decoding the reference encoder output isolates the decoder from encoder rounding.
    Tensor refEnc(encShape, refEncoded);
    ParakeetDecoder decoder(model);
    decoder.decode(refEnc);
    const QJsonObject greedy = entry["greedy_tdt"].toObject();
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
    const std::vector<float> audio = readFloats(asrDir() + all["audio"].toString().toStdString());
    ParakeetRecognizer recognizer(model);
    const auto result = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));
    EXPECT_EQ(result.encoderFrames, encShape[0]);
    EXPECT_EQ(result.text, greedy["text"].toString().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Containers, ParakeetParity, ::testing::Values("f32", "f16"));
