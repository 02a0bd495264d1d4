/*
 * Compares matrix products, weight decoding and activation functions with plain double-precision
 * formulas or exact stored values. Each test runs its checks twice, first with the portable code
 * forced and then without, and the messages of the matrix test name the path that failed. The
 * forcing is a static switch shared by the whole process, so both tests end by clearing it for
 * whatever runs next.
 */
#include "Inference/WhisperMatrix.h"

#include "Inference/CpuFeatures.h"
#include "Inference/ThreadPool.h"
#include "Inference/WhisperActivations.h"
#include "support/GgmlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kelvo {
namespace {

TEST(WhisperMatrix, ProductsMatchTheStoredValuesOnEveryPath) {
    const int64_t rows = 37, cols = 160; // cols: five blocks, plus an f16/f32 tail past the 16-wide loop
    std::mt19937 rng(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> values(static_cast<size_t>(rows * cols));
    for (float& v : values)
        v = normal(rng);
    const int64_t n = 3;
    std::vector<float> x(static_cast<size_t>(n * cols)), bias(static_cast<size_t>(rows));
    for (float& v : x)
        v = normal(rng);
    for (float& v : bias)
        v = normal(rng);
    ThreadPool pool(2);

    for (GgmlType type : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0, GgmlType::Q4_0}) {
        const std::vector<uint8_t> stored = test::GgmlWriter::encode(type, values);
        // The expected values come from decoding the stored form, so the precision lost by
        // quantising is not counted as a product error.
        const std::vector<float> exact = test::GgmlWriter::roundTrip(type, values);
        // Offset by one byte: weights inside a model file are not aligned.
        std::vector<uint8_t> unaligned(stored.size() + 1);
        std::copy(stored.begin(), stored.end(), unaligned.begin() + 1);
        const WhisperMatrix W(type, unaligned.data() + 1, rows, cols);

        for (bool portable : {true, false}) {
            CpuFeatures::forcePortable(portable);
            std::vector<float> converted(values.size());
            W.toFloat(converted.data(), pool);
            // Decoding involves no tolerance: both paths must reproduce the same floats exactly.
            EXPECT_EQ(converted, exact) << ggml::typeName(type) << (portable ? " portable" : " vector");
            std::vector<float> y(static_cast<size_t>(n * rows));
            // Results lie one input vector after another: vector 2, row 5 is y[2 * 37 + 5] =
            // y[79]. The bias is added once per row for each vector.
            W.multiply(x.data(), n, bias.data(), y.data(), pool);
            for (int64_t i = 0; i < n; ++i) {
                for (int64_t r = 0; r < rows; ++r) {
                    double expected = bias[static_cast<size_t>(r)];
                    for (int64_t c = 0; c < cols; ++c)
                        expected += static_cast<double>(exact[static_cast<size_t>(r * cols + c)]) *
                                    x[static_cast<size_t>(i * cols + c)];
                    ASSERT_NEAR(y[static_cast<size_t>(i * rows + r)], expected, 1e-3)
                        << ggml::typeName(type) << (portable ? " portable" : " vector") << " row " << r;
                }
            }
        }
        CpuFeatures::forcePortable(false);
    }
}

} // namespace
} // namespace kelvo

namespace kelvo {
namespace {

TEST(WhisperActivations, MatchTheExactFunctionsOnEveryPath) {
    std::vector<float> input;
    for (float v = -12.0f; v <= 12.0f; v += 0.01f)
        input.push_back(v);
    // Far tails: the exact results are practically 0 at -200 and 90 at 90, where exp(x) no longer
    // fits in a float.
    input.push_back(-200.0f);
    input.push_back(90.0f);
    for (bool portable : {true, false}) {
        CpuFeatures::forcePortable(portable);
        std::vector<float> g = input;
        WhisperActivations::gelu(g.data(), static_cast<int64_t>(g.size()));
        for (size_t i = 0; i < g.size(); ++i) {
            const double x = input[i];
            const double expected = 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0)));
            // The tolerance is absolute up to |x| = 1 and relative beyond, so at 90 it is 1.8e-4.
            ASSERT_NEAR(g[i], expected, 2e-6 * std::max(1.0, std::abs(x))) << "x = " << x;
        }

        std::vector<float> s(input.begin(), input.begin() + 1003); // not a multiple of the vector width
        WhisperActivations::softmax(s.data(), static_cast<int64_t>(s.size()));
        double total = 0.0;
        for (size_t i = 0; i < s.size(); ++i) {
            total += s[i];
        }
        EXPECT_NEAR(total, 1.0, 1e-5);
        for (size_t i : {size_t{0}, size_t{500}, size_t{1001}}) {
            // The quotient of two softmax outputs is exp of the difference of their inputs, so the
            // normalising sum cancels out. Entries 500 and 1002 lie about 5.02 apart, giving a
            // ratio near 151.
            const double ratio = std::exp(static_cast<double>(input[1002]) - input[i]);
            EXPECT_NEAR(s[1002] / s[i], ratio, ratio * 1e-5) << i;
        }
    }
    CpuFeatures::forcePortable(false);
}

} // namespace
} // namespace kelvo
