// Every kernel against a naive double-precision reference, on both code paths (AVX2 when the CPU
// has it, and the portable one). Tolerances: 2e-6 absolute (+2e-6 relative) for elementwise
// functions and normalisation; 1e-4 for sums of up to a few hundred products.
#include "Inference/Kernels.h"

#include "Inference/CpuFeatures.h"
#include "Inference/WeightMatrix.h"
#include "support/GgmlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kelvo;

namespace {

// Repeatable test data within ±amplitude. The quadratic term keeps changing the step between
// neighbouring values, so a kernel that mixes up positions is unlikely to meet equal numbers;
// different seeds give different inputs.
std::vector<float> wave(size_t n, float seed, float amplitude = 3.0f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(seed + 1.37 * static_cast<double>(i) + 0.01 * i * i));
    return v;
}

// The allowed gap is abs + rel·|want|: abs governs results near zero, rel the large ones. With
// 2e-6 for both and an expected value of 11, the gap may be 2.4e-5. A failed ASSERT leaves this
// helper only, so the calling test goes on with its next check.
void expectNear(const std::vector<float>& got, const std::vector<double>& want, double abs, double rel,
                const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], abs + rel * std::fabs(want[i])) << what << " at " << i;
}

// The float kernels have a portable, an AVX2 and (some of them) an AVX-512 version; each test runs
// on every one this CPU has, the others are skipped with a note.
class Kernels : public ::testing::TestWithParam<CpuFeatures::Path> {
protected:
    // Support is tested before anything is forced, so a path the CPU lacks is never selected. A
    // skip raised here also keeps the test body from running.
    void SetUp() override {
        if (!CpuFeatures::supports(GetParam()))
            GTEST_SKIP() << "this CPU has no " << CpuFeatures::name(GetParam())
                         << " instructions: those kernels are not tested on this machine";
        if (GetParam() == CpuFeatures::Path::Portable)
            CpuFeatures::forcePortable(true);
        else
            CpuFeatures::forcePath(GetParam());
    }
    void TearDown() override {
        // Runs after skipped and failed tests too. Both overrides are cleared whichever one SetUp
        // used, because they are static state that would otherwise carry over into later tests.
        CpuFeatures::forcePortable(false);
        CpuFeatures::clearForcedPath();
    }
};

} // namespace

TEST_P(Kernels, ElementwiseFunctions) {
    // After full groups of 8 there are 3 values left, after groups of 16 there are 11, so the
    // handling of the tail is checked as well.
    const size_t n = 1003; // not a multiple of the vector width
    const std::vector<float> x = wave(n, 0.3f, 12.0f);
    const struct {
        const char* name;
        std::function<void(float*, int64_t)> kernel;
        std::function<double(double)> ref;
    } cases[] = {
        {"silu", kernels::silu, [](double v) { return v / (1 + std::exp(-v)); }},
        {"sigmoid", kernels::sigmoid, [](double v) { return 1 / (1 + std::exp(-v)); }},
        {"gelu", kernels::gelu, [](double v) { return 0.5 * v * (1 + std::erf(v / std::sqrt(2.0))); }},
        {"relu", kernels::relu, [](double v) { return v > 0 ? v : 0; }},
        {"tanh", kernels::tanh, [](double v) { return std::tanh(v); }},
    };
    for (const auto& c : cases) {
        // The kernels work in place, so each case gets a fresh copy and x stays available for the
        // reference.
        std::vector<float> y = x;
        c.kernel(y.data(), static_cast<int64_t>(n));
        std::vector<double> want(n);
        for (size_t i = 0; i < n; ++i)
            want[i] = c.ref(x[i]);
        expectNear(y, want, 2e-6, 2e-6, c.name);
    }
    // Extremes stay finite.
    std::vector<float> far = {-200.0f, -30.0f, 30.0f, 90.0f};
    // The comparison is exact: far below zero the result has to be 0, far above it the input
    // itself. A formula that multiplies an overflowed exponential by zero would give NaN here.
    kernels::gelu(far.data(), static_cast<int64_t>(far.size()));
    EXPECT_EQ(far, (std::vector<float>{0.0f, 0.0f, 30.0f, 90.0f}));
    std::vector<float> big = {-200.0f, 200.0f, -88.0f, 88.0f, 0.0f, -0.0f, 1e-30f, -1e30f, 1e30f};
    kernels::sigmoid(big.data(), static_cast<int64_t>(big.size()));
    // Both bounds are inclusive, since a float cannot tell sigmoid(200) from 1.
    for (float v : big)
        EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.0f);
    // 77 elements also end in a partial vector, with 5 left over for a width of 8 and 13 for a
    // width of 16.
    const std::vector<float> a = wave(77, 1.0f), b = wave(77, 2.0f);
    double d = 0;
    for (size_t i = 0; i < 77; ++i)
        d += double(a[i]) * b[i];
    EXPECT_NEAR(kernels::dot(a.data(), b.data(), 77), d, 1e-4);
}

TEST_P(Kernels, LayerNormSoftmaxGlu) {
    const int64_t rows = 3, cols = 301;
    const std::vector<float> x = wave(static_cast<size_t>(rows * cols), 0.7f, 5.0f);
    const std::vector<float> g = wave(static_cast<size_t>(cols), 0.1f, 1.0f),
                             b = wave(static_cast<size_t>(cols), 0.2f, 1.0f);
    std::vector<float> y(x.size());
    kernels::layerNorm(x.data(), y.data(), rows, cols, g.data(), b.data(), 1e-5f);
    std::vector<double> want(x.size());
    for (int64_t r = 0; r < rows; ++r) {
        // The reference uses the population variance, divided by cols and not cols - 1, and adds
        // epsilon under the root, which keeps the divisor above zero even for a constant row. The
        // gain g and the offset b are indexed by column and shared by all rows.
        double mean = 0, var = 0;
        for (int64_t i = 0; i < cols; ++i)
            mean += x[static_cast<size_t>(r * cols + i)];
        mean /= cols;
        for (int64_t i = 0; i < cols; ++i)
            var += std::pow(x[static_cast<size_t>(r * cols + i)] - mean, 2);
        var /= cols;
        for (int64_t i = 0; i < cols; ++i) {
            const size_t k = static_cast<size_t>(r * cols + i);
            want[k] =
                (x[k] - mean) / std::sqrt(var + 1e-5) * g[static_cast<size_t>(i)] + b[static_cast<size_t>(i)];
        }
    }
    expectNear(y, want, 1e-5, 1e-5, "layerNorm");

    std::vector<float> s = x;
    // Masks one element of row 0. Only the copy s is changed, so the reference below has to treat
    // row 0, column 5 as a special case when it reads x.
    s[5] = -INFINITY;
    kernels::softmaxRows(s.data(), rows, cols);
    for (int64_t r = 0; r < rows; ++r) {
        // Subtracting the row's maximum makes the largest term exp(0) = 1, so the sum is at least
        // 1 and no exponential can overflow. The shift cancels out in the quotient.
        double mx = -INFINITY, sum = 0;
        for (int64_t i = 0; i < cols; ++i)
            mx = std::max<double>(mx, r == 0 && i == 5 ? -INFINITY : x[static_cast<size_t>(r * cols + i)]);
        for (int64_t i = 0; i < cols; ++i)
            sum += r == 0 && i == 5 ? 0 : std::exp(x[static_cast<size_t>(r * cols + i)] - mx);
        for (int64_t i = 0; i < cols; ++i) {
            const size_t k = static_cast<size_t>(r * cols + i);
            want[k] = r == 0 && i == 5 ? 0 : std::exp(x[k] - mx) / sum;
        }
    }
    // The absolute part is small because 301 probabilities share a sum of 1 and many are tiny; a
    // loose bound would accept wrong values for those.
    expectNear(s, want, 1e-7, 1e-5, "softmax");
    // Rows of one vector, around a vector's width (16 on AVX-512), and a fully masked row (all zero).
    for (int64_t n : {1, 15, 16, 17}) {
        std::vector<float> row(x.begin(), x.begin() + n), masked(static_cast<size_t>(n), -INFINITY);
        kernels::softmaxRows(row.data(), 1, n);
        // With every entry at -infinity, subtracting the maximum would give NaN, and the sum of
        // the exponentials is 0. The kernel has to return zeros instead.
        kernels::softmaxRows(masked.data(), 1, n);
        double mx = -INFINITY, sum = 0;
        for (int64_t i = 0; i < n; ++i)
            mx = std::max<double>(mx, x[static_cast<size_t>(i)]);
        for (int64_t i = 0; i < n; ++i)
            sum += std::exp(x[static_cast<size_t>(i)] - mx);
        for (int64_t i = 0; i < n; ++i) {
            ASSERT_NEAR(row[static_cast<size_t>(i)], std::exp(x[static_cast<size_t>(i)] - mx) / sum, 1e-6)
                << n;
            ASSERT_EQ(masked[static_cast<size_t>(i)], 0.0f) << n;
        }
    }

    // Each input row holds C values followed by C gates, and the output is value · sigmoid(gate).
    // With C = 37, a row of 74 floats becomes one of 37, and output 0 uses inputs 0 and 37.
    const int64_t C = 37;
    const std::vector<float> gx = wave(static_cast<size_t>(2 * 2 * C), 0.4f);
    std::vector<float> gy(static_cast<size_t>(2 * C));
    kernels::glu(gx.data(), gy.data(), 2, C);
    std::vector<double> gw(gy.size());
    for (int64_t r = 0; r < 2; ++r)
        for (int64_t c = 0; c < C; ++c)
            gw[static_cast<size_t>(r * C + c)] =
                gx[static_cast<size_t>(r * 2 * C + c)] /
                (1 + std::exp(-double(gx[static_cast<size_t>(r * 2 * C + C + c)])));
    expectNear(gy, gw, 1e-5, 1e-5, "glu");
}

TEST_P(Kernels, Convolutions) {
    // Input and output are stored frame by frame, [T, C], but the weights channel by channel, [C,
    // K]. Each channel is filtered by its own K weights only.
    const int64_t T = 23, C = 19, K = 9;
    const std::vector<float> x = wave(static_cast<size_t>(T * C), 0.5f),
                             w = wave(static_cast<size_t>(C * K), 0.6f),
                             bias = wave(static_cast<size_t>(C), 0.9f);
    std::vector<float> y(x.size());
    // A padding of 4 is (K - 1) / 2, which keeps the output at T frames. Frames outside the input
    // count as zero: for t = 0 the reference skips k = 0 to 3 and starts with weight 4 on frame 0.
    kernels::depthwiseConv1d(x.data(), y.data(), T, C, w.data(), K, 4, bias.data());
    std::vector<double> want(y.size());
    for (int64_t t = 0; t < T; ++t)
        for (int64_t c = 0; c < C; ++c) {
            double s = bias[static_cast<size_t>(c)];
            for (int64_t k = 0; k < K; ++k)
                if (t + k - 4 >= 0 && t + k - 4 < T)
                    s += double(w[static_cast<size_t>(c * K + k)]) *
                         x[static_cast<size_t>((t + k - 4) * C + c)];
            want[static_cast<size_t>(t * C + c)] = s;
        }
    expectNear(y, want, 1e-4, 1e-6, "depthwise");

    // General conv1d: stride 2, pad 1, kernel 3 (the shape of an audio encoder's second conv).
    const int64_t Cin = 5, Cout = 7, K3 = 3;
    const std::vector<float> w3 = wave(static_cast<size_t>(Cout * Cin * K3), 0.8f);
    // (23 + 2·1 - 3) / 2 + 1 = 12 frames. The assertion comes before the buffers are sized from
    // this number.
    const int64_t Tout = kernels::conv1dOutputLength(T, K3, 2, 1);
    ASSERT_EQ(Tout, 12);
    std::vector<float> y3(static_cast<size_t>(Tout * Cout));
    const std::vector<float> x3 = wave(static_cast<size_t>(T * Cin), 0.2f);
    // The bias vector from above has 19 entries, of which the reference uses the first 7, one for
    // each output channel.
    kernels::conv1d(x3.data(), y3.data(), T, Cin, w3.data(), Cout, K3, 2, 1, bias.data());
    std::vector<double> want3(y3.size());
    for (int64_t t = 0; t < Tout; ++t)
        for (int64_t o = 0; o < Cout; ++o) {
            double s = bias[static_cast<size_t>(o)];
            for (int64_t c = 0; c < Cin; ++c)
                for (int64_t k = 0; k < K3; ++k) {
                    // Position in the unpadded input. At t = 0, k = 0 gives -1, and at t = 11, k =
                    // 2 gives 23; both lie in the padding and add nothing.
                    const int64_t src = 2 * t + k - 1;
                    if (src >= 0 && src < T)
                        s += double(w3[static_cast<size_t>((o * Cin + c) * K3 + k)]) *
                             x3[static_cast<size_t>(src * Cin + c)];
                }
            want3[static_cast<size_t>(t * Cout + o)] = s;
        }
    expectNear(y3, want3, 1e-4, 1e-6, "conv1d");
}

TEST_P(Kernels, AttentionAndLstm) {
    // The 12 channels split into 3 heads of 4, so head h owns columns 4h to 4h + 3 in the queries,
    // keys, values and output. The score scale of 0.5 passed below is 1/√4.
    const int64_t Tq = 4, Tk = 6, C = 12, heads = 3, d = 4;
    const std::vector<float> q = wave(static_cast<size_t>(Tq * C), 0.1f, 1.0f),
                             k = wave(static_cast<size_t>(Tk * C), 0.2f, 1.0f),
                             v = wave(static_cast<size_t>(Tk * C), 0.3f, 1.0f);
    // A negative value means no mask. The offset 2 equals Tk - Tq, as when two earlier keys
    // precede those of the current queries.
    for (int64_t causal : {-1, 2}) {
        std::vector<float> out(static_cast<size_t>(Tq * C));
        kernels::attention(q.data(), k.data(), v.data(), out.data(), Tq, Tk, C, heads, 0.5f, causal);
        std::vector<double> want(out.size());
        for (int64_t h = 0; h < heads; ++h)
            for (int64_t i = 0; i < Tq; ++i) {
                std::vector<double> s(static_cast<size_t>(Tk));
                double mx = -INFINITY, sum = 0;
                // Last key that query i may look at. With offset 2, query 0 sees keys 0 to 2 and
                // query 3 sees all six; min keeps the index within the keys.
                const int64_t last = causal < 0 ? Tk - 1 : std::min(Tk - 1, i + causal);
                for (int64_t j = 0; j <= last; ++j) {
                    double dot = 0;
                    for (int64_t e = 0; e < d; ++e)
                        dot += double(q[static_cast<size_t>(i * C + h * d + e)]) *
                               k[static_cast<size_t>(j * C + h * d + e)];
                    s[static_cast<size_t>(j)] = 0.5 * dot;
                    mx = std::max(mx, s[static_cast<size_t>(j)]);
                }
                // The softmax runs over the visible keys only, so masked keys take no share of the
                // weights and the rest still sum to 1.
                for (int64_t j = 0; j <= last; ++j)
                    sum += std::exp(s[static_cast<size_t>(j)] - mx);
                for (int64_t e = 0; e < d; ++e) {
                    double acc = 0;
                    for (int64_t j = 0; j <= last; ++j)
                        acc += std::exp(s[static_cast<size_t>(j)] - mx) / sum *
                               v[static_cast<size_t>(j * C + h * d + e)];
                    want[static_cast<size_t>(i * C + h * d + e)] = acc;
                }
            }
        expectNear(out, want, 1e-5, 1e-5, causal < 0 ? "attention" : "causal attention");
    }

    // Weighted sum of rows (probabilities · values), with a tail beyond the vector width.
    const int64_t count = 7, n = 37, stride = 40;
    const std::vector<float> weights = wave(static_cast<size_t>(count), 0.6f, 1.0f),
                             rows = wave(static_cast<size_t>(count * stride), 0.7f, 1.0f);
    // Filled with 99 so that a kernel which adds to the old contents instead of overwriting them
    // fails. The stride of 40 exceeds n = 37, so 3 floats at the end of each row must be stepped
    // over.
    std::vector<float> sum(static_cast<size_t>(n), 99.0f);
    kernels::weightedSum(weights.data(), rows.data(), stride, count, n, sum.data());
    std::vector<double> wantSum(static_cast<size_t>(n));
    for (int64_t r = 0; r < count; ++r)
        for (int64_t i = 0; i < n; ++i)
            wantSum[static_cast<size_t>(i)] +=
                double(weights[static_cast<size_t>(r)]) * rows[static_cast<size_t>(r * stride + i)];
    expectNear(sum, wantSum, 1e-5, 1e-5, "weighted sum");

    // The gates come as four runs of H raw values, before any sigmoid or tanh. Input and forget
    // come first in both orders; the candidate and the output gate swap places. With H = 5 the
    // candidate starts at index 10 for IFGO and at 15 for IFOG.
    const int64_t H = 5;
    for (auto order : {kernels::LstmGateOrder::IFGO, kernels::LstmGateOrder::IFOG}) {
        std::vector<float> gates = wave(static_cast<size_t>(4 * H), 0.4f), h(static_cast<size_t>(H)),
                           c = wave(static_cast<size_t>(H), 0.5f, 1.0f);
        // The call replaces c with the new state, so the reference needs the inputs as they were
        // before it.
        const std::vector<float> g0 = gates, c0 = c;
        kernels::lstmCell(gates.data(), h.data(), c.data(), H, order);
        const bool ifgo = order == kernels::LstmGateOrder::IFGO;
        std::vector<double> wantC(static_cast<size_t>(H)), wantH(static_cast<size_t>(H));
        auto sig = [](double x) { return 1 / (1 + std::exp(-x)); };
        for (int64_t j = 0; j < H; ++j) {
            const double i = sig(g0[static_cast<size_t>(j)]), f = sig(g0[static_cast<size_t>(H + j)]);
            const double gc = std::tanh(g0[static_cast<size_t>((ifgo ? 2 : 3) * H + j)]);
            const double o = sig(g0[static_cast<size_t>((ifgo ? 3 : 2) * H + j)]);
            // The new cell state comes first because the output h is taken from it, not from the
            // old one.
            wantC[static_cast<size_t>(j)] = f * c0[static_cast<size_t>(j)] + i * gc;
            wantH[static_cast<size_t>(j)] = o * std::tanh(wantC[static_cast<size_t>(j)]);
        }
        expectNear(c, wantC, 1e-6, 1e-6, "lstm c");
        expectNear(h, wantH, 1e-6, 1e-6, "lstm h");
    }
}

// y = x·Wᵀ through every storage type and both float batch paths (a few rows: direct dot products;
// many rows: expanded panels + sgemm) against the double-precision product of the stored values.
// Batches of quantised weights normally take the 8-bit product (activations rounded), whose own error
// budget QuantizedGemmTest checks, so float products are forced here.
TEST_P(Kernels, WeightMatrixProducts) {
    WeightMatrix::forceFloatProducts(true);
    // Quantised rows must be whole blocks of 32, hence 96 inputs, or 3 blocks. The number of
    // outputs has no such limit, and 70 is not a multiple of 8 or 16.
    const int64_t out = 70, in = 96;
    const std::vector<float> w = wave(static_cast<size_t>(out * in), 0.3f, 0.2f);
    const std::vector<float> bias = wave(static_cast<size_t>(out), 0.6f, 1.0f);
    for (GgmlType type : {GgmlType::F32, GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0, GgmlType::Q4_0}) {
        const std::vector<uint8_t> stored = test::GgmlWriter::encode(type, w);
        // One byte off: weights inside a model file are not aligned.
        std::vector<uint8_t> bytes(stored.size() + 1);
        std::copy(stored.begin(), stored.end(), bytes.begin() + 1);
        TensorInfo info;
        info.name = "w";
        info.type = type;
        info.shape = {out, in};
        // The description points into bytes, which is declared before the matrix and therefore
        // outlives it.
        info.data = bytes.data() + 1;
        info.bytes = stored.size();
        const WeightMatrix m = WeightMatrix::view(info);
        std::vector<float> expanded(w.size());
        m.toFloat(0, out, expanded.data());
        // No tolerance here: both sides decode the same stored bytes, so the loss from quantising
        // is already in both.
        EXPECT_EQ(expanded, test::GgmlWriter::roundTrip(type, w)) << ggml::typeName(type);
        for (int64_t n : {1, 3, 9}) {
            const std::vector<float> x = wave(static_cast<size_t>(n * in), 0.9f, 1.0f);
            std::vector<float> y(static_cast<size_t>(n * out)), direct(y.size()), ref(y.size());
            // multiply chooses its own route by batch size, while multiplyDirect is called
            // explicitly so that the direct products are also checked for 9 rows.
            m.multiply(x.data(), n, y.data(), bias.data());
            m.multiplyDirect(x.data(), n, direct.data(), bias.data());
            m.multiplyReference(x.data(), n, ref.data(), bias.data());
            for (size_t i = 0; i < y.size(); ++i) {
                ASSERT_NEAR(y[i], ref[i], 1e-4) << ggml::typeName(type) << " rows " << n << " at " << i;
                ASSERT_NEAR(direct[i], ref[i], 1e-4) << ggml::typeName(type) << " direct, rows " << n;
            }
        }
    }
    WeightMatrix::forceFloatProducts(false);
}

// All three paths are registered on every machine, and SetUp skips those the CPU lacks.
INSTANTIATE_TEST_SUITE_P(Paths, Kernels,
                         ::testing::Values(CpuFeatures::Path::Portable, CpuFeatures::Path::Avx2,
                                           CpuFeatures::Path::Avx512),
                         [](const ::testing::TestParamInfo<CpuFeatures::Path>& p) {
                             // The returned text ends the test's name, as in
                             // Paths/Kernels.Convolutions/Avx2, so each path needs a different
                             // one.
                             return p.param == CpuFeatures::Path::Portable ? std::string("Portable")
                                    : p.param == CpuFeatures::Path::Avx2   ? std::string("Avx2")
                                                                           : std::string("Avx512");
                         });
