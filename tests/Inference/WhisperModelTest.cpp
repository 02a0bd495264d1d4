#include "Inference/WhisperModel.h"

#include "Inference/MatMul.h"
#include "Inference/ModelError.h"
#include "Inference/Tensor.h"
#include "Inference/WhisperLogMel.h"
#include "Inference/WhisperSpecialTokens.h"
#include "Inference/WhisperTokenizer.h"
#include "WhisperTestFiles.h"
#include "support/RandomWhisperModel.h"

#include <gtest/gtest.h>

#include <cmath>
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

const std::vector<int32_t> kTeacherTokens = {50258, 50259, 50360, 50364, 400,  370,
                                             452,   7177,  6280,  11,    1029, 406};

class WhisperParity : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string name = std::string("whisper-tiny-random-") + GetParam();
        model_ = test::asrFixture(name + ".bin");
        encoderOut_ = test::asrFixture(name + "_encoder_out.f32");
        logits_ = test::asrFixture(name + "_teacher_logits.f32");
        mel_ = test::asrFixture("whisper-tiny-random_mel_128x3000.f32");
        if (model_.empty() || encoderOut_.empty() || logits_.empty() || mel_.empty())
            GTEST_SKIP() << "shared fixtures not available";
    }
    std::string model_, encoderOut_, logits_, mel_;
};

TEST_P(WhisperParity, EncoderAndDecoderMatchTheReference) {
    WhisperModel model(model_);
    const int64_t vocab = model.vocabularySize();
    const int blasThreads = matmul::blasThreads();
    model.encode(test::readFloats(mel_));
    EXPECT_EQ(matmul::blasThreads(), blasThreads) << "the encoder must give OpenBLAS its threads back";

    const std::vector<float> expectedEncoder = test::readFloats(encoderOut_);
    ASSERT_EQ(static_cast<size_t>(model.encoderOutput().size()), expectedEncoder.size());
    EXPECT_LE(maxDifference(model.encoderOutput().data(), expectedEncoder.data(), expectedEncoder.size()),
              2e-3f);

    const std::vector<float> teacher = test::readFloats(logits_);
    const size_t n = kTeacherTokens.size();
    ASSERT_EQ(teacher.size(), n * static_cast<size_t>(vocab));
    auto teacherRow = [&](size_t i) { return teacher.data() + i * static_cast<size_t>(vocab); };

    // All positions in one pass.
    std::vector<float> all(n * static_cast<size_t>(vocab));
    model.decodeAll(kTeacherTokens, all);
    EXPECT_LE(maxDifference(all.data(), teacher.data(), teacher.size()), 2e-2f);

    // Token by token through the cache, and a long first step followed by single tokens: same rows.
    std::vector<float> row(static_cast<size_t>(vocab));
    for (size_t firstStep : {size_t{1}, size_t{9}}) {
        model.resetDecoder();
        model.decode(std::span(kTeacherTokens).first(firstStep), row);
        EXPECT_LE(maxDifference(row.data(), teacherRow(firstStep - 1), row.size()), 2e-2f) << firstStep;
        for (size_t i = firstStep; i < n; ++i) {
            model.decode(std::span(kTeacherTokens).subspan(i, 1), row);
            EXPECT_LE(maxDifference(row.data(), teacherRow(i), row.size()), 2e-2f)
                << firstStep << " row " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, WhisperParity, ::testing::Values("f32", "f16", "q8_0", "q5_0"));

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

TEST(WhisperModel, ReadsTheFilesDimensionsAndVocabulary) {
    const std::string path = test::asrFixture("whisper-tiny-random-q5_0.bin");
    if (path.empty())
        GTEST_SKIP() << "shared fixtures not available";
    WhisperModel model(path);
    EXPECT_EQ(model.dimensions().audioState, 64);
    EXPECT_EQ(model.dimensions().textLayers, 2);
    EXPECT_EQ(model.logMel().melCount(), 128);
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
        GTEST_SKIP() << "shared fixtures not available";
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

} // namespace
} // namespace kelvo
