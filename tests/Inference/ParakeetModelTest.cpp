// Parakeet engine on generated random-weight models in the real container layout.
#include "Inference/ParakeetModel.h"

#include "Inference/ModelError.h"
#include "Inference/ParakeetDecoder.h"
#include "Inference/ParakeetEncoder.h"
#include "Inference/ParakeetRecognizer.h"
#include "Inference/ParakeetVocabulary.h"
#include "support/ParakeetModelWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kelvo;
using ::testing::HasSubstr;

namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::path(std::getenv("HOME")) / name).string();
}

std::vector<float> speechLike(int64_t n) {
    std::vector<float> v(static_cast<size_t>(n));
    uint32_t s = 12345;
    for (int64_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        const double t = static_cast<double>(i) / 16000.0;
        v[static_cast<size_t>(i)] =
            static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) * std::sin(2 * M_PI * 3 * t) +
                               0.05 * ((s >> 8) / 8388608.0 - 1.0));
    }
    return v;
}

std::string writeModel(const std::string& name, const test::ParakeetModelWriter& w) {
    const std::string path = tempPath(name);
    w.write(path);
    return path;
}

} // namespace

TEST(ParakeetModel, FrameCountsFollowTheSubsampling) {
    const auto model = ParakeetModel::load(writeModel("tiny.bin", {}));
    EXPECT_EQ(ParakeetFrontEnd::stftFrames(176000), 1101);
    EXPECT_EQ(ParakeetFrontEnd::validFrames(176000), 1100);
    EXPECT_EQ(ParakeetConfig::encoderFrames(1101), 138);
    EXPECT_EQ(ParakeetConfig::encoderFrames(1100), 138);
    const std::vector<float> audio = speechLike(176000);
    ParakeetRecognizer recognizer(model);
    const auto r = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));
    EXPECT_EQ(r.featureFrames, 1100);
    EXPECT_EQ(r.encoderFrames, 138);
    // Shorter than one hop: no frames, no text, no crash.
    EXPECT_EQ(recognizer.transcribe(audio.data(), 100).text, "");
}

TEST(ParakeetModel, DamagedOrMismatchedFilesGiveClearErrors) {
    const std::string good = writeModel("good.bin", {});
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto variant = [&](const std::string& name, const std::function<void(std::vector<char>&)>& change) {
        std::vector<char> b = bytes;
        change(b);
        const std::string path = tempPath(name);
        std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
        return path;
    };
    auto setInt = [](std::vector<char>& b, size_t offset, int32_t v) {
        std::memcpy(b.data() + offset, &v, 4);
    };
    test::ParakeetModelWriter narrow;
    narrow.adjust = nullptr;
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {variant("magic.bin", [&](auto& b) { setInt(b, 0, 0x46554747); }), "not a model file"},
        {variant("truncated.bin", [&](auto& b) { b.resize(b.size() - 100); }), "truncated"},
        {variant("short.bin", [&](auto& b) { b.resize(30); }), "truncated"},
        // n_audio_state 64 → 96: the first layer weights no longer fit.
        {variant("dims.bin", [&](auto& b) { setInt(b, 12, 96); }),
         "tensor 'encoder.pre_encode.out.weight' has shape [64, 256], expected [96, 256]"},
        {variant("heads.bin", [&](auto& b) { setInt(b, 16, 7); }), "not a multiple of n_audio_head"},
        {variant("vocab.bin", [&](auto& b) { setInt(b, 4, 65); }), "vocabulary holds 64 pieces"},
        {variant("absurd.bin", [&](auto& b) { setInt(b, 4 + 4 * 9, 1 << 30); }), "n_subsampling_channels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            (void)ParakeetModel::load(c.path);
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.path));
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// The 8-bit cache of a model gives nearly the same encoder output and the same text.
// Bound: 8-bit weights (per-block scale, error ≤ half a step) and the 8-bit products' rounding of
// the activations (±63 levels per block of 32 for q8_0 weights) move the encoder output of this
// random model by a few percent of its spread at most (measured: 0.03 from the weights alone, 0.1
// with the activations; q5_0 weights alone give 0.33); we allow 0.15 absolute on values of unit
// scale (layer-normed) and require most tokens to agree.
TEST(ParakeetModel, EightBitCacheAgreesWithFloatModel) {
    test::ParakeetModelWriter w;
    w.matrixType = GgmlType::F16;
    const std::string f16 = writeModel("f16.bin", w);
    const std::string q8 = tempPath("q8.bin");
    ParakeetModel::writeQuantized(f16, q8);
    const auto a = ParakeetModel::load(f16);
    const auto b = ParakeetModel::load(q8);
    EXPECT_EQ(b->layers()[0].ff1Up.type(), GgmlType::Q8_0);
    EXPECT_EQ(b->layers()[0].depthwiseW.size(), a->layers()[0].depthwiseW.size());
    EXPECT_LT(std::filesystem::file_size(q8), std::filesystem::file_size(f16));
    EXPECT_FALSE(std::filesystem::exists(q8 + ".part"));

    const std::vector<float> audio = speechLike(48000);
    ParakeetRecognizer ra(a), rb(b);
    const auto features = ParakeetFrontEnd(a->filterbank(), a->window(), 512).compute(audio.data(), 48000);
    const Tensor ea = ParakeetEncoder(a).encode(features), eb = ParakeetEncoder(b).encode(features);
    ASSERT_EQ(ea.size(), eb.size());
    float worst = 0;
    for (int64_t i = 0; i < ea.size(); ++i)
        worst = std::max(worst, std::fabs(ea[i] - eb[i]));
    EXPECT_LT(worst, 0.15f);
    const auto ta = ra.transcribe(audio.data(), 48000), tb = rb.transcribe(audio.data(), 48000);
    ASSERT_FALSE(ta.tokens.empty());
    size_t same = 0;
    for (size_t i = 0; i < std::min(ta.tokens.size(), tb.tokens.size()); ++i)
        same += ta.tokens[i].id == tb.tokens[i].id;
    EXPECT_GE(same * 10, ta.tokens.size() * 8);
}

// A hand-made joint: all weights zero, so the biases alone pick the token and the duration.
TEST(ParakeetModel, DecodingRulesOnAHandMadeJoint) {
    const struct {
        const char* label;
        int token; // favoured output (64 = blank)
        int durationIndex;
        size_t tokens; // expected emitted pieces over 20 frames
        int64_t steps;
    } cases[] = {
        {"token with duration 0 stops at 10 per frame", 5, 0, 200, 200},
        {"blank with duration 0 still advances one frame", 64, 0, 0, 20},
        {"token with duration 3", 7, 3, 7, 7},
        {"blank with duration 2", 64, 2, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        test::ParakeetModelWriter w;
        w.adjust = [&](const std::string& name, std::vector<float>& v) {
            if (name == "joint.joint_net.2.weight")
                std::fill(v.begin(), v.end(), 0.0f);
            if (name == "joint.joint_net.2.bias") {
                std::fill(v.begin(), v.end(), 0.0f);
                v[static_cast<size_t>(c.token)] = 5.0f;
                v[static_cast<size_t>(65 + c.durationIndex)] = 5.0f;
            }
        };
        const auto model = ParakeetModel::load(writeModel("joint.bin", w));
        ParakeetDecoder decoder(model);
        decoder.decode(Tensor({20, 64}));
        EXPECT_EQ(decoder.tokens().size(), c.tokens);
        EXPECT_EQ(decoder.steps(), c.steps);
        if (c.tokens == 200) {
            EXPECT_EQ(decoder.tokens()[9].frame, 0);
            EXPECT_EQ(decoder.tokens()[10].frame, 1);
        }
        // Frames may arrive in pieces: a jump past the end of one piece continues in the next.
        if (c.durationIndex == 3) {
            ParakeetDecoder pieces(model);
            pieces.decode(Tensor({8, 64}));
            pieces.decode(Tensor({12, 64}));
            ASSERT_EQ(pieces.tokens().size(), c.tokens);
            EXPECT_EQ(pieces.tokens()[3].frame, 9);
        }
        // A language mask removes the favoured piece; something else (never blank by force) wins.
        if (c.token == 5) {
            ParakeetDecoder masked(model);
            std::vector<uint8_t> allowed(64, 1);
            allowed[5] = 0;
            masked.setAllowed(allowed);
            masked.decode(Tensor({2, 64}));
            for (const auto& t : masked.tokens())
                EXPECT_NE(t.id, 5);
        }
    }
}

TEST(ParakeetModel, LongAudioIsEncodedInChunks) {
    const auto model = ParakeetModel::load(writeModel("chunks.bin", {}));
    ParakeetRecognizer recognizer(model);
    const std::vector<float> audio = speechLike(16000 * 12);
    const Tensor whole = recognizer.encodeChunked(audio.data(), 16000 * 12);
    recognizer.setChunking({400, 240, 80, 80});
    const Tensor chunked = recognizer.encodeChunked(audio.data(), 16000 * 12);
    ASSERT_EQ(chunked.rows(), whole.rows());
    ASSERT_EQ(chunked.rows(), ParakeetConfig::encoderFrames(1200));
    // Frames well inside a chunk see most of the same context: close to the whole-clip result.
    float worstInside = 0;
    for (int64_t t = 5; t < 25; ++t)
        for (int64_t c = 0; c < 64; ++c)
            worstInside = std::max(worstInside, std::fabs(chunked[t * 64 + c] - whole[t * 64 + c]));
    EXPECT_LT(worstInside, 1.0f);
    const auto r = recognizer.transcribe(audio.data(), static_cast<int64_t>(audio.size()));
    EXPECT_EQ(r.encoderFrames, whole.rows());
    for (size_t i = 1; i < r.tokens.size(); ++i)
        EXPECT_GE(r.tokens[i].frame, r.tokens[i - 1].frame);
    EXPECT_THROW(recognizer.setChunking({400, 100, 80, 80}), std::invalid_argument);
    EXPECT_THROW(recognizer.setChunking({400, 240, 80, 4}), std::invalid_argument);
}

TEST(ParakeetVocabulary, TextAndLanguageMasks) {
    ParakeetVocabulary v({"<unk>",
                          "\xE2\x96\x81"
                          "And",
                          "\xE2\x96\x81"
                          "so",
                          ",", "\xE2\x96\x81",
                          "\xD0\xBF\xD1\x80\xD0\xB8", // "при" (Cyrillic)
                          "\xCE\xB1",                 // "α" (Greek)
                          "\xC3\xA4n", "7"});
    EXPECT_EQ(v.text({1, 2, 3, 0, 4, 7}), "And so, än");
    EXPECT_EQ(v.text({99, -1}), "");
    const auto en = v.allowedPieces("en");
    EXPECT_EQ(en, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 1}));
    const auto ru = v.allowedPieces("ru");
    EXPECT_EQ(ru, (std::vector<uint8_t>{1, 0, 0, 1, 1, 1, 0, 0, 1}));
    EXPECT_EQ(v.allowedPieces("el")[6], 1);
    EXPECT_TRUE(v.allowedPieces("xx").empty());
    EXPECT_TRUE(v.allowedPieces("").empty());
    // A script the vocabulary lacks entirely is not masked into silence.
    EXPECT_TRUE(ParakeetVocabulary({"a", "b"}).allowedPieces("uk").empty());
}

// Well-formed files the engine does not run are refused as unsupported (not damaged), naming why.
TEST(ParakeetModel, UnsupportedFilesAreRefusedWithTheReason) {
    test::ParakeetModelWriter shortVocabulary;
    for (int i = 0; i < 60; ++i)
        shortVocabulary.pieces.push_back("p" + std::to_string(i));
    test::ParakeetModelWriter oldQuantisation; // q8_0 blocks under a version-1 file type
    oldQuantisation.matrixType = GgmlType::Q8_0;
    oldQuantisation.config.fileType = 1007;
    test::ParakeetModelWriter midSize; // neither the real model nor a small test model
    midSize.config.width = 512;
    midSize.config.heads = 8;
    test::ParakeetModelWriter deep;
    deep.config.layers = 64;
    const struct {
        const char* name;
        const test::ParakeetModelWriter& writer;
        const char* message;
    } cases[] = {
        {"short-vocab.bin", shortVocabulary,
         "the vocabulary holds 60 pieces but the model has 64 outputs; the file's vocabulary is incomplete"},
        {"old-q8.bin", oldQuantisation, "quantisation version 1"},
        {"mid.bin", midSize, "are not those of Parakeet TDT 0.6B v3"},
        {"deep.bin", deep, "64 layers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writeModel(c.name, c.writer);
        try {
            (void)ParakeetModel::load(path);
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.kind(), ModelError::Kind::unsupported);
            EXPECT_THAT(e.what(), HasSubstr(path));
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// The published 8-bit file: every 2-D weight in q8_0 (file type 2007), the rest as in the f16 file
// (the depthwise convolution's rows of 9 are not whole blocks and stay f32, as do the 4-D pre-encode
// convolutions, biases, norms and positional biases). It loads as it is and agrees with the f16 model
// as the engine's own 8-bit copy does.
TEST(ParakeetModel, APublishedStyleQ8FileLoadsAsItIs) {
    test::ParakeetModelWriter f16Writer;
    f16Writer.matrixType = GgmlType::F16;
    f16Writer.config.fileType = 1;
    test::ParakeetModelWriter q8Writer = f16Writer;
    q8Writer.matrixType = GgmlType::Q8_0;
    q8Writer.config.fileType = 2007;
    const auto f16 = ParakeetModel::load(writeModel("pub-f16.bin", f16Writer));
    const auto q8 = ParakeetModel::load(writeModel("pub-q8.bin", q8Writer));
    EXPECT_TRUE(f16->hasFloatMatrices());
    EXPECT_FALSE(q8->hasFloatMatrices());
    EXPECT_EQ(q8->predictor().embed.type(), GgmlType::Q8_0);
    EXPECT_EQ(q8->predictor().jointOut.type(), GgmlType::Q8_0);

    // The engine's own copy of the f16 file is the same kind of file, with the same file type.
    const std::string ownCopy = tempPath("pub-own-q8.bin");
    ParakeetModel::writeQuantized(f16->path(), ownCopy);
    const auto own = ParakeetModel::load(ownCopy);
    EXPECT_EQ(own->config().fileType, 2007);
    EXPECT_FALSE(own->hasFloatMatrices());

    const std::vector<float> audio = speechLike(48000);
    ParakeetRecognizer rf(f16), rq(q8);
    const auto tf = rf.transcribe(audio.data(), 48000), tq = rq.transcribe(audio.data(), 48000);
    ASSERT_FALSE(tf.tokens.empty());
    size_t same = 0;
    for (size_t i = 0; i < std::min(tf.tokens.size(), tq.tokens.size()); ++i)
        same += tf.tokens[i].id == tq.tokens[i].id;
    EXPECT_GE(same * 10, tf.tokens.size() * 8);
}
