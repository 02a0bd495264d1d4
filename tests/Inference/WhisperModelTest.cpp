#include "Inference/WhisperModel.h"

#include "Inference/CpuFeatures.h"
#include "Inference/MatMul.h"
#include "Inference/ModelError.h"
#include "Inference/Tensor.h"
#include "Inference/WeightMatrix.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperSpecialTokens.h"
#include "Inference/WhisperTokenizer.h"
#include "WhisperTestFiles.h"
#include "support/RandomWhisperModel.h"
#include "support/ServiceSkip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kelvo {
namespace {

float maxDifference(const float* a, const float* b, size_t n) {
    float m = 0.0f;
    for (size_t i = 0; i < n; ++i)
        m = std::max(m, std::abs(a[i] - b[i]));
    return m;
}

float largestMagnitude(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, std::abs(x));
    return m;
}

struct FloatProducts {
    FloatProducts() { WeightMatrix::forceFloatProducts(true); }
    ~FloatProducts() { WeightMatrix::forceFloatProducts(false); }
    FloatProducts(const FloatProducts&) = delete;
    FloatProducts& operator=(const FloatProducts&) = delete;
};

// Tokens for the decoder of the random-weight models written by the tests themselves.
const std::vector<int32_t> kTeacherTokens = {50258, 50259, 50360, 50364, 400,  370,
                                             452,   7177,  6280,  11,    1029, 406};

// Every file name, token and shape of a parity case comes from the fixtures' manifest, so a
// fixture of other dimensions is read as it is instead of against numbers written here.
class WhisperParity : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const QJsonObject manifest = test::asrManifest("whisper-tiny-random.json");
        const QJsonObject entry = manifest["models"].toObject()[QLatin1String(GetParam())].toObject();
        const QJsonObject teacher = entry["teacher_forced"].toObject();
        model_ = test::asrFixture(entry["file"].toString().toStdString());
        encoderOut_ = test::asrFixture(entry["encoder_out"].toObject()["file"].toString().toStdString());
        logits_ = test::asrFixture(teacher["logits_file"].toString().toStdString());
        mel_ = test::asrFixture(manifest["mel"].toObject()["file"].toString().toStdString());
        if (model_.empty() || encoderOut_.empty() || logits_.empty() || mel_.empty())
            KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not available");
        encoderShape_ = test::manifestShape(entry["encoder_out"]);
        logitsShape_ = test::manifestShape(teacher);
        tokens_ = test::manifestInts(teacher["tokens"]);
        ASSERT_EQ(encoderShape_.size(), 2u);
        ASSERT_EQ(logitsShape_.size(), 2u);
        ASSERT_EQ(static_cast<int64_t>(tokens_.size()), logitsShape_[0]);
    }
    std::string model_, encoderOut_, logits_, mel_;
    std::vector<int64_t> encoderShape_, logitsShape_;
    std::vector<int32_t> tokens_;
};

// With float products forced, quantised files run as the reference was computed: their weights
// dequantised, float32 activations.
TEST_P(WhisperParity, EncoderAndDecoderMatchTheReference) {
    const FloatProducts floats;
    WhisperModel model(model_);
    const int64_t vocab = model.vocabularySize();
    const int blasThreads = matmul::blasThreads();
    model.encode(test::readFloats(mel_));
    EXPECT_EQ(matmul::blasThreads(), blasThreads) << "the encoder must give OpenBLAS its threads back";

    const std::vector<float> expectedEncoder = test::readFloats(encoderOut_);
    ASSERT_EQ(model.encoderOutput().shape(), encoderShape_);
    ASSERT_EQ(static_cast<size_t>(model.encoderOutput().size()), expectedEncoder.size());
    EXPECT_LE(maxDifference(model.encoderOutput().data(), expectedEncoder.data(), expectedEncoder.size()),
              2e-3f);

    const std::vector<float> teacher = test::readFloats(logits_);
    const size_t n = tokens_.size();
    ASSERT_EQ(vocab, logitsShape_[1]);
    ASSERT_EQ(teacher.size(), n * static_cast<size_t>(vocab));
    auto teacherRow = [&](size_t i) { return teacher.data() + i * static_cast<size_t>(vocab); };

    // All positions in one pass.
    std::vector<float> all(n * static_cast<size_t>(vocab));
    model.decodeAll(tokens_, all);
    EXPECT_LE(maxDifference(all.data(), teacher.data(), teacher.size()), 2e-2f);

    // Token by token through the cache, and a long first step followed by single tokens: same rows.
    std::vector<float> row(static_cast<size_t>(vocab));
    for (size_t firstStep : {size_t{1}, size_t{9}}) {
        model.resetDecoder();
        model.decode(std::span(tokens_).first(firstStep), row);
        EXPECT_LE(maxDifference(row.data(), teacherRow(firstStep - 1), row.size()), 2e-2f) << firstStep;
        for (size_t i = firstStep; i < n; ++i) {
            model.decode(std::span(tokens_).subspan(i, 1), row);
            EXPECT_LE(maxDifference(row.data(), teacherRow(i), row.size()), 2e-2f)
                << firstStep << " row " << i;
        }
    }
}

// The 8-bit products of the quantised files (the default for them) against the float products of the
// same file, on every code path of the CPU (the levels differ: ±63 for q8_0 on the 16-bit-sum paths,
// ±127 elsewhere).
//
// Error budget. Rounding an activation to the nearest of ±L steps of its block's largest magnitude
// moves it by at most half a step, 1/2L of that magnitude, so each product's error is at most 1/2L
// of its block-wise scale; the independent roundings of many products mostly cancel. We allow two such
// half-steps at the coarsest levels (L = 63) of the output's own largest magnitude: max|y| / 63 (≈0.06
// on this encoder output, ≈1.0 on logits reaching ±62). Measured: about 60 % of it for L = 63 and 30 %
// for L = 127. A wrong kernel (a missed step, a wrong sign or scale) moves values by their own
// size and fails it; the kernels themselves are checked exactly against the portable reference in
// QuantizedGemmTest.
TEST_P(WhisperParity, EightBitProductsStayWithinTheirErrorBudget) {
    if (std::string(GetParam()) == "f32" || std::string(GetParam()) == "f16")
        GTEST_SKIP() << "float weights always take float products";
    WhisperModel model(model_);
    const std::vector<float> mel = test::readFloats(mel_);
    const int64_t vocab = model.vocabularySize();
    std::vector<float> floatEncoder, floatLogits(tokens_.size() * static_cast<size_t>(vocab));
    {
        const FloatProducts floats;
        model.encode(mel);
        floatEncoder = model.encoderOutput().values();
        model.decodeAll(tokens_, floatLogits);
    }
    for (CpuFeatures::Path path : CpuFeatures::allPaths) {
        if (!CpuFeatures::supports(path)) {
            std::printf("[  NOTE    ] %s: this CPU has no %s instructions, that path is not checked here\n",
                        GetParam(), CpuFeatures::name(path));
            continue;
        }
        CpuFeatures::forcePath(path);
        model.encode(mel);
        std::vector<float> logits(floatLogits.size());
        model.resetDecoder();
        model.decodeAll(tokens_, logits);
        const float encoderError =
            maxDifference(model.encoderOutput().data(), floatEncoder.data(), floatEncoder.size());
        const float logitError = maxDifference(logits.data(), floatLogits.data(), logits.size());
        std::printf(
            "[  NOTE    ] %s, %s: encoder %.4f (of %.2f), logits %.4f (of %.2f) from the float products\n",
            GetParam(), CpuFeatures::name(path), encoderError, largestMagnitude(floatEncoder), logitError,
            largestMagnitude(floatLogits));
        EXPECT_LE(encoderError, largestMagnitude(floatEncoder) / 63.0f) << CpuFeatures::name(path);
        EXPECT_LE(logitError, largestMagnitude(floatLogits) / 63.0f) << CpuFeatures::name(path);
        EXPECT_GT(encoderError, 0.0f) << "the 8-bit products were not taken";
        // Token by token (few-row 8-bit products), within the same budget.
        model.resetDecoder();
        std::vector<float> row(static_cast<size_t>(vocab));
        float stepError = 0.0f;
        for (size_t i = 0; i < tokens_.size(); ++i) {
            model.decode(std::span(tokens_).subspan(i, 1), row);
            stepError = std::max(
                stepError,
                maxDifference(row.data(), floatLogits.data() + i * static_cast<size_t>(vocab), row.size()));
        }
        EXPECT_LE(stepError, largestMagnitude(floatLogits) / 63.0f) << CpuFeatures::name(path);
        CpuFeatures::clearForcedPath();
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, WhisperParity, ::testing::Values("f32", "f16", "q8_0", "q5_0"));

// (On the 8-bit products: a pass of many tokens takes the tiled product, single tokens the few-row one;
// their integer sums are the same.)
TEST(WhisperModel, CachedDecodingEqualsOnePass) {
    const std::string path =
        (std::filesystem::temp_directory_path() / "kelvo-random-whisper-q8_0.bin").string();
    test::RandomWhisperModel random;
    random.type = GgmlType::Q8_0;
    random.write(path);
    WhisperModel model(path);
    std::filesystem::remove(path); // the mapping stays valid
    std::vector<float> mel(128 * 3000);
    for (size_t i = 0; i < mel.size(); ++i)
        mel[i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.37));
    model.encode(mel);

    const int64_t vocab = model.vocabularySize();
    const size_t n = kTeacherTokens.size();
    std::vector<float> all(n * static_cast<size_t>(vocab));
    model.decodeAll(kTeacherTokens, all);
    model.resetDecoder();
    std::vector<float> row(static_cast<size_t>(vocab));
    for (size_t i = 0; i < n; ++i) {
        model.decode(std::span(kTeacherTokens).subspan(i, 1), row);
        EXPECT_LE(maxDifference(row.data(), all.data() + i * static_cast<size_t>(vocab), row.size()), 1e-3f)
            << i;
    }
}

// The encoder on the first N audio positions only (5 s and 11.04 s of audio), and the decoder's
// cross-attention over those positions, against the reference of the f32 file; the same tolerances as
// the whole window. Decoding token by token through the cache gives the same rows.
TEST(WhisperShortContext, EncoderAndDecoderMatchTheReference) {
    const QJsonObject full = test::asrManifest("whisper-tiny-random.json");
    const QJsonObject cases = test::asrManifest("whisper-tiny-random-shortctx.json");
    const QJsonObject f32 = full["models"].toObject()["f32"].toObject();
    const std::string model = test::asrFixture(f32["file"].toString().toStdString());
    const std::string mel = test::asrFixture(full["mel"].toObject()["file"].toString().toStdString());
    if (model.empty() || mel.empty() || cases.isEmpty())
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not available");
    const std::vector<int32_t> tokens = test::manifestInts(f32["teacher_forced"].toObject()["tokens"]);
    WhisperModel whisper(model);
    const std::vector<float> window = test::readFloats(mel);
    const int64_t vocab = whisper.vocabularySize();
    for (auto it = cases.begin(); it != cases.end(); ++it) {
        const int32_t positions = it.key().toInt();
        const QJsonObject entry = it.value().toObject();
        const std::string encoderFile =
            test::asrFixture(entry["encoder_out"].toObject()["file"].toString().toStdString());
        const std::string logitsFile =
            test::asrFixture(entry["teacher_logits"].toObject()["file"].toString().toStdString());
        if (encoderFile.empty() || logitsFile.empty())
            KELVO_SKIP_WITHOUT_SERVICE("shortened-context fixtures not available");
        const std::vector<int64_t> encoderShape = test::manifestShape(entry["encoder_out"]);
        const std::vector<int64_t> logitsShape = test::manifestShape(entry["teacher_logits"]);
        ASSERT_EQ(encoderShape.size(), 2u) << positions;
        ASSERT_EQ(encoderShape[0], positions) << positions;
        ASSERT_EQ(logitsShape, (std::vector<int64_t>{static_cast<int64_t>(tokens.size()), vocab}))
            << positions;
        whisper.encode(window, positions);
        const std::vector<float> expected = test::readFloats(encoderFile);
        ASSERT_EQ(whisper.encoderOutput().shape(), encoderShape);
        ASSERT_EQ(static_cast<size_t>(whisper.encoderOutput().size()), expected.size());
        EXPECT_LE(maxDifference(whisper.encoderOutput().data(), expected.data(), expected.size()), 2e-3f)
            << positions;

        const std::vector<float> teacher = test::readFloats(logitsFile);
        std::vector<float> all(tokens.size() * static_cast<size_t>(vocab));
        ASSERT_EQ(teacher.size(), all.size());
        whisper.decodeAll(tokens, all);
        EXPECT_LE(maxDifference(all.data(), teacher.data(), teacher.size()), 2e-2f) << positions;
        whisper.resetDecoder();
        std::vector<float> row(static_cast<size_t>(vocab));
        for (size_t i = 0; i < tokens.size(); ++i) {
            whisper.decode(std::span(tokens).subspan(i, 1), row);
            EXPECT_LE(maxDifference(row.data(), teacher.data() + i * static_cast<size_t>(vocab), row.size()),
                      2e-2f)
                << positions << " row " << i;
        }
    }
    const int64_t audioContext = full["dims"].toObject()["n_audio_ctx"].toInteger();
    EXPECT_THROW(whisper.encode(window, 0), std::invalid_argument);
    EXPECT_THROW(whisper.encode(window, static_cast<int32_t>(audioContext) + 1), std::invalid_argument);
}

TEST(WhisperModel, ReadsTheFilesDimensionsAndVocabulary) {
    const std::string path = test::asrFixture("whisper-tiny-random-q5_0.bin");
    const QJsonObject dims = test::asrManifest("whisper-tiny-random.json")["dims"].toObject();
    if (path.empty() || dims.isEmpty())
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not available");
    WhisperModel model(path);
    EXPECT_EQ(model.dimensions().audioState, dims["n_audio_state"].toInteger());
    EXPECT_EQ(model.dimensions().textLayers, dims["n_text_layer"].toInteger());
    EXPECT_EQ(model.logMel().melCount(), dims["n_mels"].toInteger());
    EXPECT_EQ(model.vocabularySize(), dims["n_vocab"].toInteger());
    EXPECT_EQ(model.specialTokens().timestampBegin, 50365);
    EXPECT_EQ(model.tokenizer().byteTokenCount(), 50257);

    std::vector<float> logits(static_cast<size_t>(model.vocabularySize()));
    const int32_t start[] = {50258};
    EXPECT_THROW(model.decode(start, logits), std::logic_error); // nothing encoded yet
    EXPECT_THROW(model.encode(std::vector<float>(100)), std::invalid_argument);
}

TEST(WhisperModel, DamagedFilesFailWithTheirName) {
    const std::string path = test::asrFixture("whisper-tiny-random-q8_0.bin");
    if (path.empty())
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not available");
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string damaged =
        (std::filesystem::temp_directory_path() / "kelvo-damaged-whisper.bin").string();
    struct Case {
        const char* name;
        std::string content;
        const char* mentions;
    };
    std::string badMagic = bytes;
    badMagic[0] = 'x';
    std::string badMels = bytes;
    const int32_t mels = 80; // hyper-parameter 10 says 80 mels, the filters have 128
    std::memcpy(badMels.data() + 4 + 9 * 4, &mels, 4);
    const Case cases[] = {
        {"truncated in the tensors", bytes.substr(0, bytes.size() - 1000), "decoder."},
        {"truncated in the vocabulary", bytes.substr(0, 200000), "token"},
        {"not a model", badMagic, "magic"},
        {"inconsistent", badMels, "mel"},
    };
    for (const Case& c : cases) {
        std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.content;
        try {
            WhisperModel model(damaged);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ModelError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(damaged), std::string::npos) << c.name << ": " << message;
            EXPECT_NE(message.find(c.mentions), std::string::npos) << c.name << ": " << message;
        }
    }
    std::filesystem::remove(damaged);
}

// Headers outside the supported shapes are refused before anything is allocated for them, and
// quantised files of an older quantisation version before their blocks are misread.
TEST(WhisperModel, UnsupportedShapesAndQuantisationVersionsAreRefused) {
    const std::string dir = std::filesystem::temp_directory_path().string();
    test::RandomWhisperModel longContext; // caches sized by the text context: refused
    longContext.width = 32;
    longContext.heads = 2;
    longContext.encoderLayers = 1;
    longContext.decoderLayers = 1;
    longContext.textContext = 4096;
    test::RandomWhisperModel deep = longContext;
    deep.textContext = 448;
    deep.decoderLayers = 12;
    test::RandomWhisperModel oldQuantisation = deep;
    oldQuantisation.decoderLayers = 1;
    oldQuantisation.type = GgmlType::Q8_0;
    const struct {
        const char* name;
        test::RandomWhisperModel model;
        int32_t fileType; // 0: as written
        const char* message;
    } cases[] = {
        {"long-context.bin", longContext, 0, "text context 4096) are not those of Whisper large-v3-turbo"},
        {"deep.bin", deep, 0, "12 decoder layers"},
        {"old-q8.bin", oldQuantisation, 1007, "quantisation version 1"},
        {"v0-q8.bin", oldQuantisation, 7, "quantisation version 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (std::filesystem::path(dir) / ("kelvo-" + std::string(c.name))).string();
        c.model.write(path);
        if (c.fileType != 0) {
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            f.seekp(4 + 10 * 4);
            f.write(reinterpret_cast<const char*>(&c.fileType), 4);
        }
        try {
            WhisperModel model(path);
            ADD_FAILURE() << "loaded";
        } catch (const ModelError& e) {
            EXPECT_EQ(e.kind(), ModelError::Kind::unsupported);
            EXPECT_THAT(e.what(), ::testing::HasSubstr(path));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
        }
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace kelvo
