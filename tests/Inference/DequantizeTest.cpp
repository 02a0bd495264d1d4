/*
 * Checks block dequantisation in three ways: hand-made q4_0, q5_0 and q8_0 blocks against exact
 * values, a q8_0 round trip against half a step, and quantised Whisper files against their f32
 * counterpart. Error bounds are worked out per block of 32 weights from the block's largest
 * magnitude. The file comparison is skipped when the fixtures are absent.
 */
#include "Inference/Dequantize.h"

#include "Inference/ModelFile.h"
#include "support/GgmlWriter.h"
#include "support/ServiceSkip.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using namespace kelvo;

// Exact equality works because each expected value is a small multiple of 0.5. In the 4-bit
// payload, the low nibble of byte j holds weight j and the high nibble weight j + 16.
TEST(Dequantize, HandBuiltBlocksDecodeToKnownValues) {
    // Scale 0.5 (f16 0x3800) in every block.
    // q4_0: byte 0 = 0x2f → weight 0 = (15-8)·0.5 = 3.5, weight 16 = (2-8)·0.5 = -3.
    uint8_t q4[18] = {0x00, 0x38, 0x2f};
    // q5_0: qh bit 0 set → weight 0 = ((1 | 16) - 16)·0.5 = 0.5; weight 16 has no fifth bit:
    // (2 - 16)·0.5 = -7; qh bit 17 set → weight 17 = ((0 | 16) - 16)·0.5 = 0.
    uint8_t q5[22] = {0x00, 0x38, 0x01, 0x00, 0x02, 0x00, 0x21, 0x00};
    // q8_0: int8 -128..: weight 0 = -3·0.5, weight 31 = 127·0.5.
    uint8_t q8[34] = {0x00, 0x38, 0xfd};
    // Weight 31 sits at index 33, after the two scale bytes.
    q8[33] = 127;
    float y[32];
    ggml::toFloat(GgmlType::Q4_0, q4, y, 32);
    EXPECT_EQ(y[0], 3.5f);
    EXPECT_EQ(y[16], -3.0f);
    EXPECT_EQ(y[1], -4.0f); // nibble 0 → (0-8)·0.5
    ggml::toFloat(GgmlType::Q5_0, q5, y, 32);
    EXPECT_EQ(y[0], 0.5f);
    EXPECT_EQ(y[16], -7.0f);
    EXPECT_EQ(y[17], 0.0f);
    // Nibble 0 without a fifth bit gives the lowest level: (0 - 16)·0.5 = -8.
    EXPECT_EQ(y[1], -8.0f);
    ggml::toFloat(GgmlType::Q8_0, q8, y, 32);
    EXPECT_EQ(y[0], -1.5f);
    EXPECT_EQ(y[31], 63.5f);
    EXPECT_EQ(y[1], 0.0f);
}

TEST(Dequantize, Q8RoundTripErrorIsWithinHalfAStep) {
    std::vector<float> x(256);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.37f * static_cast<float>(i)) * (1.0f + static_cast<float>(i % 32));
    const auto back = test::GgmlWriter::roundTrip(GgmlType::Q8_0, x);
    for (size_t b = 0; b < x.size(); b += 32) {
        float amax = 0;
        for (size_t j = 0; j < 32; ++j)
            amax = std::max(amax, std::fabs(x[b + j]));
        // One step is amax / 127, so amax = 25.4 gives a step of 0.2 and a bound of about 0.101,
        // including the 1% slack.
        for (size_t j = 0; j < 32; ++j)
            ASSERT_NEAR(back[b + j], x[b + j], amax / 127.0f * 0.5f * 1.01f + 1e-6f);
    }
}

// The quantised Whisper fixtures hold the same weights as the f32 one: every dequantised tensor
// must stay within the quantisation step of the original.
TEST(Dequantize, QuantisedFixtureFilesMatchTheirF32Original) {
    const std::string dir = test::sharedFixturesDir();
    if (dir.empty() || !std::filesystem::exists(dir + "/asr/whisper-tiny-random-q5_0.bin"))
        KELVO_SKIP_WITHOUT_SERVICE("shared fixtures not present");
    // The reads must keep this order, since each starts where the previous one ended; the filters
    // and tokens are read only to reach the tensor directory.
    auto open = [&](const std::string& name) {
        ModelFile f(dir + "/asr/" + name);
        f.expectMagic();
        const auto hp = f.readInt32s(11, "hyper-parameters");
        const int32_t nMel = f.readInt32("n_mel"), nFb = f.readInt32("n_fb");
        (void)f.readFloats(static_cast<size_t>(nMel) * static_cast<size_t>(nFb), "mel filters");
        const int32_t nTokens = f.readInt32InRange("vocabulary size", 0, 1 << 20);
        for (int32_t i = 0; i < nTokens; ++i)
            (void)f.readString("token", 1 << 16);
        f.readTensorDirectory();
        return f;
    };
    ModelFile ref = open("whisper-tiny-random-f32.bin");
    for (const char* name : {"whisper-tiny-random-q8_0.bin", "whisper-tiny-random-q5_0.bin"}) {
        SCOPED_TRACE(name);
        ModelFile q = open(name);
        int quantised = 0;
        for (const TensorInfo& info : q.tensors()) {
            const Tensor a = q.loadFloat(info);
            const Tensor b = ref.loadFloat(info.name, info.shape);
            // q5_0 levels run from -16 to 15, so the smaller side sets the divisor. For tensors
            // that are not quantised, this value goes unused.
            const float steps = info.type == GgmlType::Q8_0 ? 127.0f : 15.0f;
            quantised += ggml::isQuantized(info.type);
            for (int64_t i = 0; i < a.size(); i += 32) {
                const int64_t end = std::min(a.size(), i + 32);
                float amax = 0;
                for (int64_t j = i; j < end; ++j)
                    amax = std::max(amax, std::fabs(b[j]));
                // Quantised blocks get a whole step plus 0.1%: amax = 1.5 in q5_0 allows 0.1 +
                // 0.0015. The 1e-6 keeps the bound above zero for unquantised blocks of zeros;
                // quantised ones must then match exactly.
                const float tol =
                    ggml::isQuantized(info.type) ? amax / steps + 1e-3f * amax : 1e-3f * amax + 1e-6f;
                for (int64_t j = i; j < end; ++j)
                    ASSERT_NEAR(a[j], b[j], tol) << info.name << " element " << j;
            }
        }
        // Without this count, a file whose tensors were all left unquantised would pass.
        EXPECT_GT(quantised, 10);
    }
}
