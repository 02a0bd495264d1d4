// A recording encoded while it is made (ParakeetStream) against the same recording encoded
// afterwards, on the shared fixtures' tiny model and the real recording (skipped without them),
// and the chunk plan both follow.
#include "Inference/ParakeetStream.h"

#include "AsrFixtures.h"
#include "Inference/AbortFlag.h"
#include "Inference/ParakeetChunking.h"
#include "Inference/ParakeetEncoder.h"
#include "Inference/ParakeetFrontEnd.h"
#include "Inference/ParakeetModel.h"
#include "Inference/ParakeetRecognizer.h"
#include "support/ServiceSkip.h"

#include <QFile>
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

std::string referenceText(const std::string& kind) {
    QFile f(QString::fromStdString(asrDir() + "parakeet-tiny-random.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll())
        .object()["models"]
        .toObject()[QString::fromStdString(kind)]
        .toObject()["greedy_tdt"]
        .toObject()["text"]
        .toString()
        .toStdString();
}

Tensor concatenated(const std::vector<Tensor>& parts) {
    int64_t rows = 0;
    for (const Tensor& p : parts)
        rows += p.rows();
    Tensor out({rows, parts.empty() ? 0 : parts.front().cols()});
    int64_t row = 0;
    for (const Tensor& p : parts) {
        std::copy(p.data(), p.data() + p.size(), out.row(row));
        row += p.rows();
    }
    return out;
}

float maxAbsDiff(const Tensor& a, const Tensor& b) {
    float m = 0;
    for (int64_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

// Feeds `audio` in uneven pieces as a recorder would, encoding what is final after each piece and
// asking for a preview now and then; returns the finished result and the encoder output kept.
struct Streamed {
    ParakeetRecognizer::Result result;
    Tensor encoded;
    int64_t mostFramesHeld = 0;
};
Streamed stream(ParakeetStream& s, const std::vector<float>& audio, int64_t piece) {
    std::vector<Tensor> parts;
    s.setEncoderSink([&](const Tensor& t) { parts.push_back(t); });
    Streamed out;
    int pass = 0;
    for (size_t at = 0; at < audio.size(); at += static_cast<size_t>(piece)) {
        const auto n = std::min<int64_t>(piece, static_cast<int64_t>(audio.size() - at));
        s.append(audio.data() + at, n);
        s.encodeReady();
        if (++pass % 3 == 0)
            (void)s.preview(192000);
        out.mostFramesHeld = std::max(out.mostFramesHeld, s.bufferedFrames());
    }
    out.result = s.finish();
    out.encoded = concatenated(parts);
    return out;
}

// The chunked encoder output built here from the parts: log-mel of the whole clip, then per chunk
// of the plan its frames normalised over everything up to the chunk's end, encoded, core kept.
Tensor chunkedByHand(const ParakeetRecognizer& recognizer, const ParakeetChunking& chunking,
                     const std::vector<float>& audio) {
    const auto count = static_cast<int64_t>(audio.size());
    const int64_t frames = ParakeetFrontEnd::validFrames(count), mels = recognizer.frontEnd().mels();
    Tensor logMel({frames, mels});
    recognizer.frontEnd().logMel(audio.data(), 0, count, true, 0, frames, logMel.data());
    std::vector<Tensor> parts;
    for (int64_t core = 0;;) {
        const auto chunk = chunking.next(core, frames, true);
        if (!chunk)
            break;
        ParakeetFrontEnd::Statistics statistics(mels);
        statistics.add(logMel.data(), chunk->end);
        Tensor features({chunk->end - chunk->begin, mels});
        std::copy(logMel.row(chunk->begin), logMel.row(chunk->end), features.data());
        ParakeetFrontEnd::normalize(features.data(), features.rows(), statistics);
        const Tensor encoded = recognizer.encoder().encode(features);
        const int64_t first = (chunk->coreBegin - chunk->begin) / 8;
        const int64_t last =
            chunk->coreEnd == chunk->end ? encoded.rows() : (chunk->coreEnd - chunk->begin) / 8;
        Tensor kept({last - first, encoded.cols()});
        std::copy(encoded.row(first), encoded.row(last), kept.data());
        parts.push_back(std::move(kept));
        core = chunk->coreEnd;
    }
    return concatenated(parts);
}

class ParakeetStreamParity : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (asrDir().empty())
            KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not present");
        model = ParakeetModel::load(asrDir() + "parakeet-tiny-random-" + GetParam() + ".bin");
        audio = readFloats(asrDir() + "jfk_16k_f32le.raw");
        // The reference encoder output's shape, as the fixtures' manifest gives it.
        encoderShape = test::manifestShape(test::asrManifest("parakeet-tiny-random.json")["models"]
                                               .toObject()[QLatin1String(GetParam())]
                                               .toObject()["encoder_out"]);
        ASSERT_EQ(encoderShape.size(), 2u);
    }
    std::shared_ptr<ParakeetModel> model;
    std::vector<float> audio;
    std::vector<int64_t> encoderShape;
};

} // namespace

TEST(ParakeetChunking, CutsFinalChunksAsSoonAsTheirRightContextExists) {
    const ParakeetChunking c{320, 200, 320, 120};
    using Chunk = ParakeetChunking::Chunk;
    struct Case {
        int64_t core, available;
        bool ended;
        std::optional<Chunk> expected;
    };
    const Case cases[] = {
        {0, 0, true, std::nullopt},                   // nothing recorded
        {0, 300, false, std::nullopt},                // may still end short enough to be whole
        {0, 300, true, Chunk{0, 0, 300, 300}},        // short clip: whole
        {0, 320, true, Chunk{0, 0, 320, 320}},        // exactly the whole-clip limit
        {0, 321, false, Chunk{0, 0, 200, 320}},       // chunked; first core with its right context
        {200, 519, false, std::nullopt},              // right context of the second core incomplete
        {200, 520, false, Chunk{0, 200, 400, 520}},   // left context clipped at the start
        {600, 920, false, Chunk{280, 600, 800, 920}}, // full left context
        {600, 919, true, Chunk{280, 600, 919, 919}},  // last core runs to the end
        {800, 800, true, std::nullopt},               // nothing left
        {400, 1000, true, Chunk{80, 400, 600, 720}},  // ended, but a full chunk still fits
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.next(k.core, k.available, k.ended), k.expected)
            << "core " << k.core << ", available " << k.available << ", ended " << k.ended;
    EXPECT_THROW(ParakeetChunking({320, 204, 320, 120}).validate(8), std::invalid_argument);
    EXPECT_NO_THROW(ParakeetChunking::dictation().validate(8));
    EXPECT_NO_THROW(ParakeetChunking::files().validate(8));
}

// The recording fed in pieces while it is made gives, bit for bit, the encoder output and text of
// the finished recording encoded with the same chunking; previews change nothing; the frames held
// stay within one chunk's input however long the recording.
TEST_P(ParakeetStreamParity, IncrementalEqualsChunked) {
    ParakeetRecognizer recognizer(model);
    const ParakeetChunking dictation = ParakeetChunking::dictation();
    recognizer.setChunking(dictation);
    const Tensor chunked = recognizer.encodeChunked(audio.data(), static_cast<int64_t>(audio.size()));
    const auto offline = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));
    ASSERT_EQ(chunked.rows(), encoderShape[0]);
    EXPECT_EQ(maxAbsDiff(chunked, chunkedByHand(recognizer, dictation, audio)), 0.0f);

    for (const int64_t piece : {1234, 160, 16000}) {
        ParakeetStream s(recognizer, dictation);
        const Streamed live = stream(s, audio, piece);
        ASSERT_EQ(live.encoded.rows(), chunked.rows()) << piece;
        EXPECT_EQ(maxAbsDiff(live.encoded, chunked), 0.0f) << piece;
        EXPECT_EQ(live.result.tokens, offline.tokens) << piece;
        EXPECT_EQ(live.result.text, offline.text) << piece;
        EXPECT_EQ(live.result.encoderFrames, encoderShape[0]);
        const int64_t oneChunk = dictation.leftFrames + dictation.coreFrames + dictation.rightFrames;
        EXPECT_LE(live.mostFramesHeld, oneChunk + piece / 160 + 2) << piece;
        // The same text decoded again from the kept output; another hint decodes, nothing more.
        EXPECT_EQ(s.redecode("").tokens, offline.tokens);
        EXPECT_EQ(s.finish().text, offline.text);
    }
}

// A stretch encodes to the same bits whatever the encoder encoded before it: the positional table
// grown for a longer stretch serves a shorter one with the rows a table of its own length holds,
// on every BLAS kernel (the live and the chunked paths share one encoder and rely on this).
TEST_P(ParakeetStreamParity, EncoderOutputDoesNotDependOnEarlierStretches) {
    ParakeetRecognizer recognizer(model);
    const int64_t frames = ParakeetFrontEnd::validFrames(static_cast<int64_t>(audio.size()));
    const int64_t mels = recognizer.frontEnd().mels();
    Tensor logMel({frames, mels});
    recognizer.frontEnd().logMel(audio.data(), 0, static_cast<int64_t>(audio.size()), true, 0, frames,
                                 logMel.data());
    const auto stretch = [&](int64_t rows) {
        Tensor t({rows, mels});
        std::copy(logMel.row(0), logMel.row(rows), t.data());
        return t;
    };
    for (const int64_t rows : {int64_t{100}, int64_t{513}, int64_t{900}}) {
        const Tensor fresh = ParakeetEncoder(model).encode(stretch(rows));
        ParakeetEncoder warm(model);
        (void)warm.encode(stretch(frames));
        EXPECT_EQ(maxAbsDiff(warm.encode(stretch(rows)), fresh), 0.0f) << rows << " feature frames";
    }
}

// Under the whole-clip limit, the stream encodes the clip whole at the end: the reference text of
// the fixtures exactly, and the reference encoder output within the float32 tolerance.
TEST_P(ParakeetStreamParity, ClipUnderTheChunkLengthIsEncodedWhole) {
    ParakeetRecognizer recognizer(model);
    ParakeetChunking longFirstChunk = ParakeetChunking::dictation();
    longFirstChunk.maxFrames = 1104;
    ParakeetStream s(recognizer, longFirstChunk);
    const Streamed live = stream(s, audio, 2000);
    EXPECT_EQ(live.result.text, referenceText(GetParam()));
    const Tensor reference(encoderShape,
                           readFloats(asrDir() + "parakeet-tiny-random-" + GetParam() + "_encoder_out.f32"));
    EXPECT_LE(maxAbsDiff(live.encoded, reference), 2e-3f);

    // A dictation shorter than the dictation chunking's first chunk: the whole-clip text.
    const int64_t shortClip = 16000 * 3;
    ParakeetStream shortStream(recognizer, ParakeetChunking::dictation());
    const Streamed shortLive =
        stream(shortStream, std::vector<float>(audio.begin(), audio.begin() + shortClip), 1600);
    EXPECT_EQ(shortLive.result.text, recognizer.transcribe(audio.data(), shortClip).text);
    EXPECT_EQ(shortLive.result.encoderFrames, ParakeetConfig::encoderFrames(300));
}

INSTANTIATE_TEST_SUITE_P(Containers, ParakeetStreamParity, ::testing::Values("f32", "f16"));

// An abort in the middle of a chunk leaves the stream as it was: carrying on gives the result of an
// uninterrupted run.
TEST(ParakeetStream, AbortedChunkIsRedoneLater) {
    if (asrDir().empty())
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not present");
    const auto model = ParakeetModel::load(asrDir() + "parakeet-tiny-random-f32.bin");
    const std::vector<float> audio = readFloats(asrDir() + "jfk_16k_f32le.raw");
    ParakeetRecognizer recognizer(model);
    recognizer.setChunking(ParakeetChunking::dictation());
    const auto expected = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));

    ParakeetStream s(recognizer, ParakeetChunking::dictation());
    AbortFlag abort;
    abort.request();
    s.append(audio.data(), 16000 * 6);
    EXPECT_THROW(s.encodeReady(&abort), InferenceAborted);
    EXPECT_EQ(s.finalFrames(), 0);
    EXPECT_THROW(s.preview(0, &abort), InferenceAborted);
    s.append(audio.data() + 16000 * 6, static_cast<int64_t>(audio.size()) - 16000 * 6);
    EXPECT_THROW(s.finish(&abort), InferenceAborted);
    EXPECT_THROW(s.append(audio.data(), 1), std::logic_error);
    const auto result = s.finish();
    EXPECT_EQ(result.tokens, expected.tokens);
    EXPECT_EQ(result.text, expected.text);
}
