/*
 * Compares the in-place GELU and softmax with double-precision formulas, once with the portable
 * code forced and once with the path the CPU would normally take. Both runs start from a fresh
 * copy of the inputs, because the functions overwrite their argument.
 */
#include "Inference/WhisperActivations.h"

#include "Inference/CpuFeatures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo {
namespace {

TEST(WhisperActivations, MatchTheExactFunctionsOnEveryPath) {
    std::vector<float> input;
    for (float v = -12.0f; v <= 12.0f; v += 0.01f)
        input.push_back(v);
    // These two lie far outside the sweep: e^90 does not fit in a float, yet GELU must give about
    // 0 for -200 and 90 for 90.
    input.push_back(-200.0f);
    input.push_back(90.0f);
    for (bool portable : {true, false}) {
        CpuFeatures::forcePortable(portable);
        std::vector<float> g = input;
        WhisperActivations::gelu(g.data(), static_cast<int64_t>(g.size()));
        for (size_t i = 0; i < g.size(); ++i) {
            const double x = input[i];
            const double expected = 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0)));
            ASSERT_NEAR(g[i], expected, 2e-6 * std::max(1.0, std::abs(x))) << "x = " << x;
        }

        std::vector<float> s(input.begin(), input.begin() + 1003); // not a multiple of the vector width
        WhisperActivations::softmax(s.data(), static_cast<int64_t>(s.size()));
        double total = 0.0;
        for (size_t i = 0; i < s.size(); ++i) {
            total += s[i];
        }
        EXPECT_NEAR(total, 1.0, 1e-5);
        // Softmax keeps ratios: s[j] / s[i] = exp(x[j] - x[i]), here from about e^10.02 down to
        // e^0.01.
        for (size_t i : {size_t{0}, size_t{500}, size_t{1001}}) {
            const double ratio = std::exp(static_cast<double>(input[1002]) - input[i]);
            EXPECT_NEAR(s[1002] / s[i], ratio, ratio * 1e-5) << i;
        }
    }
    CpuFeatures::forcePortable(false);
}

} // namespace
} // namespace kelvo
