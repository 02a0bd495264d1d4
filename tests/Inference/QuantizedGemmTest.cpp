#include "Inference/QuantizedGemm.h"

#include "Inference/CpuFeatures.h"
#include "Inference/Dequantize.h"
#include "Inference/Half.h"
#include "Inference/WeightMatrix.h"
#include "support/GgmlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

using namespace kelvo;

namespace kelvo {
// Test names and messages show the path's name.
void PrintTo(CpuFeatures::Path path, std::ostream* os) {
    *os << CpuFeatures::name(path);
}
} // namespace kelvo

namespace {

std::vector<float> pattern(size_t n, float seed, float scale = 1.0f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = scale * std::sin(seed + 0.731f * static_cast<float>(i)) *
               std::cos(0.013f * static_cast<float>(i));
    return v;
}

struct Case {
    GgmlType type;
    int64_t n, N, K;
};

// Weights encoded as `type`, as a view the product reads (the bytes live in `storage`).
WeightMatrix encoded(GgmlType type, int64_t N, int64_t K, std::vector<uint8_t>& storage) {
    storage = test::GgmlWriter::encode(type, pattern(static_cast<size_t>(N * K), 0.5f, 0.8f));
    TensorInfo info;
    info.name = "w";
    info.type = type;
    info.shape = {N, K};
    info.data = storage.data();
    return WeightMatrix::view(info);
}

using Path = CpuFeatures::Path;

// Runs each test once per code path of the 8-bit products, on the paths this CPU has; the others are
// skipped with a note saying so.
class QuantizedGemmPath : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!CpuFeatures::supports(GetParam()))
            GTEST_SKIP() << "this CPU has no " << CpuFeatures::name(GetParam())
                         << " instructions: that kernel is not tested on this machine";
        CpuFeatures::forcePath(GetParam());
    }
    void TearDown() override { CpuFeatures::clearForcedPath(); }
};

} // namespace

// Error budget: each activation is rounded to a step of max|x_block| / L (L = 63 or 127), so an output may
// move by at most Σ_blocks (step / 2) · Σ_block |w| from the product with exact activations (computed here in
// double from the dequantised weights); 1e-5 relative on top covers float rounding of the sums.
TEST_P(QuantizedGemmPath, StaysWithinTheActivationRoundingBudgetForEveryType) {
    const Case cases[] = {{GgmlType::Q8_0, 5, 40, 96}, {GgmlType::Q8_0, 13, 16, 1024},
                          {GgmlType::Q5_0, 7, 24, 64}, {GgmlType::Q5_0, 9, 33, 512},
                          {GgmlType::Q4_0, 4, 8, 32},  {GgmlType::Q4_0, 6, 50, 160}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const WeightMatrix W = encoded(c.type, c.N, c.K, bytes);
        std::vector<float> w(static_cast<size_t>(c.N * c.K));
        ggml::toFloat(c.type, bytes.data(), w.data(), c.N * c.K);
        std::vector<float> x = pattern(static_cast<size_t>(c.n * c.K), 0.2f, 3.0f);
        for (int64_t k = 0; k < c.K; ++k)
            x[static_cast<size_t>(k)] = 0.0f; // an all-zero first row: scale 0, output exactly the bias
        const std::vector<float> bias = pattern(static_cast<size_t>(c.N), 0.9f);
        std::vector<float> y(static_cast<size_t>(c.n * c.N), 99.0f);
        qgemm::multiply(c.type, W.rowData(0), W.rowBytes(), c.N, c.K, x.data(), c.n, y.data(), bias.data());
        for (int64_t r = 0; r < c.n; ++r)
            for (int64_t o = 0; o < c.N; ++o) {
                double exact = bias[static_cast<size_t>(o)], budget = 0, magnitude = 0;
                for (int64_t b = 0; b < c.K / 32; ++b) {
                    double amax = 0, wsum = 0;
                    for (int64_t k = b * 32; k < b * 32 + 32; ++k) {
                        const double xv = x[static_cast<size_t>(r * c.K + k)],
                                     wv = w[static_cast<size_t>(o * c.K + k)];
                        exact += xv * wv;
                        magnitude += std::fabs(xv * wv);
                        amax = std::max(amax, std::fabs(xv));
                        wsum += std::fabs(wv);
                    }
                    budget += amax / qgemm::activationLevels(c.type) / 2.0 * wsum;
                }
                const float got = y[static_cast<size_t>(r * c.N + o)];
                if (r == 0) {
                    ASSERT_EQ(got, bias[static_cast<size_t>(o)]);
                }
                ASSERT_LE(std::fabs(got - exact), budget * 1.0001 + 1e-5 * magnitude + 1e-6)
                    << ggml::typeName(c.type) << " n=" << c.n << " N=" << c.N << " K=" << c.K << " at " << r
                    << "," << o;
            }
    }
}

// Blocks where every weight and activation sits at its largest magnitude: the 16-bit partial sums of
// the kernel are at their limits, and constant values quantise exactly, so the result is exact.
TEST_P(QuantizedGemmPath, ExtremeBlocksDoNotOverflowTheIntegerSums) {
    const int64_t n = 5, N = 16, K = 256;
    for (GgmlType type : {GgmlType::Q8_0, GgmlType::Q5_0, GgmlType::Q4_0}) {
        for (float sign : {1.0f, -1.0f}) {
            const std::vector<uint8_t> bytes =
                test::GgmlWriter::encode(type, std::vector<float>(static_cast<size_t>(N * K), -0.5f * sign));
            std::vector<float> w(static_cast<size_t>(N * K));
            ggml::toFloat(type, bytes.data(), w.data(), N * K);
            const std::vector<float> x(static_cast<size_t>(n * K), 2.0f);
            std::vector<float> y(static_cast<size_t>(n * N));
            qgemm::multiply(type, bytes.data(), ggml::rowBytes(type, K), N, K, x.data(), n, y.data(),
                            nullptr);
            for (float v : y)
                ASSERT_FLOAT_EQ(v, 2.0f * w[0] * static_cast<float>(K)) << ggml::typeName(type);
        }
    }
}

// q8_0 files may hold the value -128, whose magnitude does not fit in int8: every path must still
// multiply it exactly, for activations of either sign.
TEST_P(QuantizedGemmPath, Q8WeightsOfMinus128MultiplyExactly) {
    const int64_t n = 6, N = 16, K = 64;
    const uint16_t halfScale = half::fromFloat(1.0f / 128.0f);
    std::vector<uint8_t> bytes(static_cast<size_t>(N * (K / 32)) * 34, 0x80);
    for (size_t at = 0; at < bytes.size(); at += 34)
        std::memcpy(bytes.data() + at, &halfScale, 2);
    for (float value : {2.0f, -2.0f}) {
        const std::vector<float> x(static_cast<size_t>(n * K), value);
        std::vector<float> y(static_cast<size_t>(n * N));
        qgemm::multiply(GgmlType::Q8_0, bytes.data(), ggml::rowBytes(GgmlType::Q8_0, K), N, K, x.data(), n,
                        y.data(), nullptr);
        for (float v : y)
            ASSERT_NEAR(v, -value * static_cast<float>(K), 1e-4f);
    }
}

// Every path computes the same integer sums and adds them in the same order as the reference, so the
// results are identical — for full and partial tiles of columns, every row count of the last kernel
// call, and every type. Random-looking weights reach every value of each type.
TEST_P(QuantizedGemmPath, EqualsThePortableReference) {
    const Case cases[] = {{GgmlType::Q8_0, 11, 72, 256}, {GgmlType::Q8_0, 2, 16, 32},
                          {GgmlType::Q5_0, 6, 40, 128},  {GgmlType::Q5_0, 13, 64, 96},
                          {GgmlType::Q4_0, 3, 17, 64},   {GgmlType::Q4_0, 5, 48, 32}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const WeightMatrix W = encoded(c.type, c.N, c.K, bytes);
        const std::vector<float> x = pattern(static_cast<size_t>(c.n * c.K), 0.7f, 2.0f);
        const std::vector<float> bias = pattern(static_cast<size_t>(c.N), 0.3f);
        std::vector<float> fast(static_cast<size_t>(c.n * c.N)), reference(fast.size());
        qgemm::multiply(c.type, W.rowData(0), W.rowBytes(), c.N, c.K, x.data(), c.n, fast.data(),
                        bias.data());
        qgemm::multiplyReference(c.type, W.rowData(0), W.rowBytes(), c.N, c.K, x.data(), c.n,
                                 reference.data(), bias.data(), qgemm::activationLevels(c.type));
        EXPECT_EQ(fast, reference) << ggml::typeName(c.type) << " n=" << c.n << " N=" << c.N << " K=" << c.K;
    }
}

// A few rows read the weights in place: the same integer sums as the reference, the scaled block sums
// added in another order, so equal to float rounding; more rows than the few-row kernel takes go to
// the tiled product.
TEST_P(QuantizedGemmPath, FewRowsMatchTheReference) {
    const Case cases[] = {{GgmlType::Q8_0, 1, 40, 256}, {GgmlType::Q8_0, 8, 16, 64},
                          {GgmlType::Q5_0, 1, 33, 128}, {GgmlType::Q5_0, 3, 70, 1024},
                          {GgmlType::Q4_0, 2, 17, 96},  {GgmlType::Q5_0, 11, 24, 64}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        const WeightMatrix W = encoded(c.type, c.N, c.K, bytes);
        const std::vector<float> x = pattern(static_cast<size_t>(c.n * c.K), 0.4f, 2.5f);
        const std::vector<float> bias = pattern(static_cast<size_t>(c.N), 0.8f);
        std::vector<float> few(static_cast<size_t>(c.n * c.N)), reference(few.size()),
            before = pattern(few.size(), 2.2f);
        qgemm::multiplyReference(c.type, W.rowData(0), W.rowBytes(), c.N, c.K, x.data(), c.n,
                                 reference.data(), bias.data(), qgemm::activationLevels(c.type));
        std::vector<float> added = before;
        qgemm::multiplyFewRows(c.type, W.rowData(0), W.rowBytes(), c.N, c.K, x.data(), c.n, few.data(),
                               bias.data());
        qgemm::multiplyFewRows(c.type, W.rowData(0), W.rowBytes(), c.N, c.K, x.data(), c.n, added.data(),
                               bias.data(), qgemm::Output{.accumulate = true});
        for (size_t i = 0; i < few.size(); ++i) {
            ASSERT_NEAR(few[i], reference[i], 1e-5 * (1.0 + std::fabs(reference[i])))
                << ggml::typeName(c.type) << " n=" << c.n << " at " << i;
            ASSERT_NEAR(added[i], before[i] + few[i], 1e-5 * (1.0 + std::fabs(added[i])));
        }
    }
}

// The output options: adding to what y holds, and GELU on the result.
TEST_P(QuantizedGemmPath, AccumulatesAndAppliesGelu) {
    const int64_t n = 5, N = 40, K = 64;
    std::vector<uint8_t> bytes;
    const WeightMatrix W = encoded(GgmlType::Q5_0, N, K, bytes);
    const std::vector<float> x = pattern(static_cast<size_t>(n * K), 0.1f, 1.5f);
    const std::vector<float> bias = pattern(static_cast<size_t>(N), 0.6f);
    std::vector<float> plain(static_cast<size_t>(n * N));
    qgemm::multiply(GgmlType::Q5_0, W.rowData(0), W.rowBytes(), N, K, x.data(), n, plain.data(), bias.data());
    const std::vector<float> before = pattern(plain.size(), 1.9f);
    std::vector<float> added = before, activated(plain.size(), 42.0f);
    qgemm::multiply(GgmlType::Q5_0, W.rowData(0), W.rowBytes(), N, K, x.data(), n, added.data(), bias.data(),
                    qgemm::Output{.accumulate = true});
    qgemm::multiply(GgmlType::Q5_0, W.rowData(0), W.rowBytes(), N, K, x.data(), n, activated.data(),
                    bias.data(), qgemm::Output{.gelu = true});
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_FLOAT_EQ(added[i], before[i] + plain[i]) << i;
        const double v = plain[i];
        ASSERT_NEAR(activated[i], 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0))), 1e-5) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, QuantizedGemmPath, ::testing::ValuesIn(CpuFeatures::allPaths),
                         [](const ::testing::TestParamInfo<Path>& p) {
                             std::string name = CpuFeatures::name(p.param);
                             std::erase_if(name, [](char c) { return c == ' ' || c == '-'; });
                             return name;
                         });

// WeightMatrix takes the 8-bit product for batches of quantised weights unless float products are
// forced, and the two stay within the activation rounding budget of each other (checked loosely here).
TEST(QuantizedGemm, WeightMatrixChoosesThe8BitProductForQuantisedBatches) {
    const int64_t n = 9, N = 48, K = 128;
    std::vector<uint8_t> bytes;
    const WeightMatrix W = encoded(GgmlType::Q8_0, N, K, bytes);
    const std::vector<float> x = pattern(static_cast<size_t>(n * K), 0.4f);
    std::vector<float> direct(static_cast<size_t>(n * N)), chosen(direct.size()), floats(direct.size()),
        reference(direct.size());
    qgemm::multiply(GgmlType::Q8_0, W.rowData(0), W.rowBytes(), N, K, x.data(), n, direct.data(), nullptr);
    W.multiply(x.data(), n, chosen.data());
    EXPECT_EQ(chosen, direct);
    WeightMatrix::forceFloatProducts(true);
    W.multiply(x.data(), n, floats.data());
    WeightMatrix::forceFloatProducts(false);
    W.multiplyReference(x.data(), n, reference.data());
    for (size_t i = 0; i < reference.size(); ++i) {
        EXPECT_NEAR(floats[i], reference[i], 1e-4);
        EXPECT_NEAR(chosen[i], reference[i], 0.05);
    }
    EXPECT_NE(chosen, floats);
}
