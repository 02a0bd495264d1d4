/*
 * Checks the matrix product and the linear layer against plain sums in double precision, on
 * repeatable sine data. The product is tried with each combination of transposed inputs, the layer
 * with a weight matrix stored as [out, in] and a bias. The reference loops index tightly packed
 * rows.
 */
#include "Inference/MatMul.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kelvo;

namespace {
std::vector<float> pattern(size_t n, float seed) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = std::sin(seed + 0.731f * static_cast<float>(i));
    return v;
}
} // namespace

// Tolerance: sums of K ≤ 70 products of values in [-1, 1]; 1e-4 absolute covers float rounding.
TEST(MatMul, GemmMatchesNaiveProductForEveryTransposition) {
    const int64_t M = 5, N = 7, K = 70;
    for (bool ta : {false, true})
        for (bool tb : {false, true}) {
            const auto A = pattern(static_cast<size_t>(M * K), 0.1f);
            const auto B = pattern(static_cast<size_t>(K * N), 0.2f);
            std::vector<float> C(static_cast<size_t>(M * N), 1.0f);
            // C starts at 1 and is scaled by 0.5, so the expected value is 2·s + 0.5. A product
            // that ignores the old contents or either factor fails.
            matmul::gemm(ta, tb, M, N, K, 2.0f, A.data(), 0, B.data(), 0, 0.5f, C.data(), 0);
            for (int64_t i = 0; i < M; ++i)
                for (int64_t j = 0; j < N; ++j) {
                    double s = 0;
                    for (int64_t k = 0; k < K; ++k) {
                        // A transposed A is stored as K rows of M: element (1, 2) is at 2·5 + 1 =
                        // 11, not at 1·70 + 2 = 72.
                        const float a =
                            ta ? A[static_cast<size_t>(k * M + i)] : A[static_cast<size_t>(i * K + k)];
                        const float b =
                            tb ? B[static_cast<size_t>(j * K + k)] : B[static_cast<size_t>(k * N + j)];
                        s += double(a) * b;
                    }
                    ASSERT_NEAR(C[static_cast<size_t>(i * N + j)], 2.0 * s + 0.5, 1e-4) << ta << tb;
                }
        }
}

TEST(MatMul, LinearAppliesWeightTransposeAndBias) {
    const int64_t rows = 3, in = 33, out = 4;
    const auto x = pattern(static_cast<size_t>(rows * in), 0.3f);
    const auto W = pattern(static_cast<size_t>(out * in), 0.4f);
    const std::vector<float> bias = {1, -2, 3, -4};
    // Filled with 99 because the layer must overwrite y, not add to it.
    std::vector<float> y(static_cast<size_t>(rows * out), 99.0f);
    matmul::linear(x.data(), rows, in, W.data(), bias.data(), out, y.data());
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t o = 0; o < out; ++o) {
            double s = bias[static_cast<size_t>(o)];
            for (int64_t k = 0; k < in; ++k)
                s += double(x[static_cast<size_t>(r * in + k)]) * W[static_cast<size_t>(o * in + k)];
            ASSERT_NEAR(y[static_cast<size_t>(r * out + o)], s, 1e-4);
        }
}
