/*
 * Computes the activations, normalisation, softmax, convolutions, attention and LSTM step of a
 * network on row-major float arrays. Where vector versions exist, the public function asks
 * CpuFeatures at each call and hands over to the AVX-512 or AVX2 code, or runs a plain loop. Those
 * versions are compiled for their instruction set by target attributes, so they may only be
 * reached behind such a check. conv1d() and attention() arrange their data so that the matmul
 * functions do the heavy work. Scratch buffers are allocated per call and no state is kept between
 * calls.
 */
#include "Inference/Kernels.h"

#include "Inference/CpuFeatures.h"
#include "Inference/MatMul.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelvo::kernels {

namespace {

// ---- AVX2 helpers ----
#define KELVO_AVX2 __attribute__((target("avx2,fma")))

// exp(x) for x in float range, relative error ≈ 1e-7 (Cephes-style range reduction + polynomial).
KELVO_AVX2 inline __m256 exp256(__m256 x) {
    // The clamp keeps fx within -127..127, so that the exponent field built at the end stays
    // within 0..254 and never wraps into the sign bit.
    const __m256 maxX = _mm256_set1_ps(88.3762626647949f);
    const __m256 minX = _mm256_set1_ps(-88.3762626647949f);
    x = _mm256_min_ps(_mm256_max_ps(x, minX), maxX);
    const __m256 log2e = _mm256_set1_ps(1.44269504088896341f);
    __m256 fx = _mm256_round_ps(_mm256_mul_ps(x, log2e), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // x - fx·ln2 in two parts for precision.
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(0.693359375f), x);
    // 0.693359375 has few significant bits, so its product with fx is exact; the second constant
    // corrects it to ln2 (0.693359375 - 0.000212194 = 0.693147181). What remains in x lies within
    // about ±0.35, where the short polynomial is accurate.
    x = _mm256_fnmadd_ps(fx, _mm256_set1_ps(-2.12194440e-4f), x);
    __m256 y = _mm256_set1_ps(1.9875691500E-4f);
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.3981999507E-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(8.3334519073E-3f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(4.1665795894E-2f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(1.6666665459E-1f));
    y = _mm256_fmadd_ps(y, x, _mm256_set1_ps(5.0000001201E-1f));
    const __m256 x2 = _mm256_mul_ps(x, x);
    // The Horner steps above approximate (e^x - 1 - x) / x², so multiplying by x² and adding x + 1
    // completes e^x.
    y = _mm256_fmadd_ps(y, x2, _mm256_add_ps(x, _mm256_set1_ps(1.0f)));
    // Builds 2^fx directly in the exponent bits: fx = 3 gives 130 << 23, which is 8.0. At fx =
    // -127 the field is 0 and the factor is zero, so inputs below about -87.7, minus infinity
    // included, return exactly 0. The softmax code relies on this for masked entries.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(fx), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}

KELVO_AVX2 inline __m256 sigmoid256(__m256 x) {
    // 1 / (1 + exp(-x))
    const __m256 one = _mm256_set1_ps(1.0f);
    return _mm256_div_ps(one, _mm256_add_ps(one, exp256(_mm256_sub_ps(_mm256_setzero_ps(), x))));
}

KELVO_AVX2 inline float hsum256(__m256 v) {
    // Folds the vector in half three times, 8 lanes to 4, then 2, then 1. The additions happen in
    // a different order from a plain loop, so the last digits of a sum may differ.
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    return _mm_cvtss_f32(s);
}

// GELU, 0.5·x·(1 + erf(x/√2)), with erf(z) ≈ 1 − (a1·t + … + a5·t⁵)·e^(−z²), t = 1/(1 + p·|z|), mirrored
// for z < 0 (Abramowitz & Stegun 7.1.26, absolute error below 1.5e-7).
KELVO_AVX2 void geluAvx2(float* x, int64_t n) {
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 a = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), a, one));
        __m256 poly = _mm256_set1_ps(1.061405429f);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
        // The series has no constant term: it starts at a1·t, hence the extra multiplication by t
        // after the Horner steps.
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
        __m256 erf = _mm256_fnmadd_ps(poly, e, one);
        erf = _mm256_or_ps(erf, _mm256_and_ps(z, signMask)); // erf is odd
        const __m256 half = _mm256_mul_ps(v, _mm256_set1_ps(0.5f));
        // half * erf + half is 0.5·x·(1 + erf) with one fused operation.
        _mm256_storeu_ps(x + i, _mm256_fmadd_ps(half, erf, half));
    }
    // The last n % 8 values use std::erf instead of the approximation, so the same input can
    // differ slightly in its last digits depending on its position in the array.
    for (; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

// ---- AVX-512: the same arithmetic on 16 values at a time (GELU and SiLU are the hot elementwise
// functions of the encoders); a remainder of fewer than 16 goes to the AVX2 code. ----

#define KELVO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma")))

// Declared ahead because siluAvx512() passes its remainder to this function, which is defined
// after it.
KELVO_AVX2 void siluAvx2(float* x, int64_t n);

// Follows exp256() step by step with the same constants. A change to one belongs in the other as
// well, or the values in a row's 16-wide part and in its AVX2 remainder would be computed
// differently.
KELVO_AVX512 inline __m512 exp512(__m512 x) {
    const __m512 maxX = _mm512_set1_ps(88.3762626647949f);
    const __m512 minX = _mm512_set1_ps(-88.3762626647949f);
    x = _mm512_min_ps(_mm512_max_ps(x, minX), maxX);
    const __m512 log2e = _mm512_set1_ps(1.44269504088896341f);
    __m512 fx = _mm512_roundscale_ps(_mm512_mul_ps(x, log2e), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    x = _mm512_fnmadd_ps(fx, _mm512_set1_ps(0.693359375f), x);
    x = _mm512_fnmadd_ps(fx, _mm512_set1_ps(-2.12194440e-4f), x);
    __m512 y = _mm512_set1_ps(1.9875691500E-4f);
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(1.3981999507E-3f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(8.3334519073E-3f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(4.1665795894E-2f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(1.6666665459E-1f));
    y = _mm512_fmadd_ps(y, x, _mm512_set1_ps(5.0000001201E-1f));
    const __m512 x2 = _mm512_mul_ps(x, x);
    y = _mm512_fmadd_ps(y, x2, _mm512_add_ps(x, _mm512_set1_ps(1.0f)));
    const __m512i e = _mm512_slli_epi32(_mm512_add_epi32(_mm512_cvtps_epi32(fx), _mm512_set1_epi32(127)), 23);
    return _mm512_mul_ps(y, _mm512_castsi512_ps(e));
}

KELVO_AVX512 void geluAvx512(float* x, int64_t n) {
    const __m512 one = _mm512_set1_ps(1.0f);
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_loadu_ps(x + i);
        const __m512 z = _mm512_mul_ps(v, _mm512_set1_ps(0.70710678118654752f));
        const __m512 a = _mm512_abs_ps(z);
        const __m512 t = _mm512_div_ps(one, _mm512_fmadd_ps(_mm512_set1_ps(0.3275911f), a, one));
        __m512 poly = _mm512_set1_ps(1.061405429f);
        poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(-1.453152027f));
        poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(1.421413741f));
        poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(-0.284496736f));
        poly = _mm512_fmadd_ps(poly, t, _mm512_set1_ps(0.254829592f));
        poly = _mm512_mul_ps(poly, t);
        const __m512 e = exp512(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_mul_ps(a, a)));
        __m512 erf = _mm512_fnmadd_ps(poly, e, one);
        // erf is odd: give it the sign of z.
        erf = _mm512_castsi512_ps(_mm512_or_si512(
            _mm512_castps_si512(erf),
            _mm512_and_si512(_mm512_castps_si512(z), _mm512_set1_epi32(static_cast<int>(0x80000000u)))));
        const __m512 half = _mm512_mul_ps(v, _mm512_set1_ps(0.5f));
        _mm512_storeu_ps(x + i, _mm512_fmadd_ps(half, erf, half));
    }
    // Between 1 and 15 values are left; geluAvx2() takes 8 of them as a vector if it can and the
    // rest one by one.
    if (i < n)
        geluAvx2(x + i, n - i);
}

KELVO_AVX512 void siluAvx512(float* x, int64_t n) {
    const __m512 one = _mm512_set1_ps(1.0f);
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 v = _mm512_loadu_ps(x + i);
        const __m512 sig =
            _mm512_div_ps(one, _mm512_add_ps(one, exp512(_mm512_sub_ps(_mm512_setzero_ps(), v))));
        _mm512_storeu_ps(x + i, _mm512_mul_ps(v, sig));
    }
    if (i < n)
        siluAvx2(x + i, n - i);
}

KELVO_AVX2 void siluAvx2(float* x, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        _mm256_storeu_ps(x + i, _mm256_mul_ps(v, sigmoid256(v)));
    }
    // x / (1 + e^-x) is the same as x times its sigmoid. For x = -100 the exponential overflows to
    // infinity and the quotient becomes a zero, not NaN.
    for (; i < n; ++i)
        x[i] = x[i] / (1.0f + std::exp(-x[i]));
}

KELVO_AVX2 void sigmoidAvx2(float* x, int64_t n) {
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, sigmoid256(_mm256_loadu_ps(x + i)));
    for (; i < n; ++i)
        x[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

KELVO_AVX2 float dotAvx2(const float* a, const float* b, int64_t n) {
    // Two independent accumulators let the processor overlap the fused multiply-adds, which would
    // otherwise each wait for the previous result. Up to 15 trailing elements are added one by
    // one.
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    float s = hsum256(_mm256_add_ps(s0, s1));
    for (; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

KELVO_AVX2 void weightedSumAvx2(const float* weights, const float* rows, int64_t stride, int64_t count,
                                int64_t n, float* y) {
    int64_t i = 0;
    // Finishes 32 columns over all rows before moving on, so the four sums stay in registers and y
    // is written once per column. y needs no initial value, and a count of 0 leaves it all zeros.
    for (; i + 32 <= n; i += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int64_t k = 0; k < count; ++k) {
            const __m256 w = _mm256_set1_ps(weights[k]);
            const float* r = rows + k * stride + i;
            a0 = _mm256_fmadd_ps(w, _mm256_loadu_ps(r), a0);
            a1 = _mm256_fmadd_ps(w, _mm256_loadu_ps(r + 8), a1);
            a2 = _mm256_fmadd_ps(w, _mm256_loadu_ps(r + 16), a2);
            a3 = _mm256_fmadd_ps(w, _mm256_loadu_ps(r + 24), a3);
        }
        _mm256_storeu_ps(y + i, a0);
        _mm256_storeu_ps(y + i + 8, a1);
        _mm256_storeu_ps(y + i + 16, a2);
        _mm256_storeu_ps(y + i + 24, a3);
    }
    for (; i < n; ++i) {
        float s = 0.0f;
        for (int64_t k = 0; k < count; ++k)
            s += weights[k] * rows[k * stride + i];
        y[i] = s;
    }
}

KELVO_AVX2 void layerNormRowAvx2(const float* x, float* y, int64_t n, const float* g, const float* b,
                                 float eps) {
    // Three passes over the row: mean, squared deviations, then output. The first two finish
    // before anything is written and the last reads x[i] before storing y[i], so y may be the same
    // array as x.
    __m256 s = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        s = _mm256_add_ps(s, _mm256_loadu_ps(x + i));
    float sum = hsum256(s);
    for (; i < n; ++i)
        sum += x[i];
    const float mean = sum / static_cast<float>(n);
    const __m256 m = _mm256_set1_ps(mean);
    __m256 v = _mm256_setzero_ps();
    for (i = 0; i + 8 <= n; i += 8) {
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(x + i), m);
        v = _mm256_fmadd_ps(d, d, v);
    }
    float var = hsum256(v);
    for (; i < n; ++i)
        var += (x[i] - mean) * (x[i] - mean);
    // eps sits inside the root, so a constant row, whose variance is 0, is not divided by zero as
    // long as eps is positive. The variance divides by n, not n - 1: for the row {1, 3} the mean
    // is 2, the variance 1, and the result about {-1, 1} before g and b.
    const float inv = 1.0f / std::sqrt(var / static_cast<float>(n) + eps);
    const __m256 iv = _mm256_set1_ps(inv);
    for (i = 0; i + 8 <= n; i += 8) {
        __m256 d = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + i), m), iv);
        if (g)
            d = _mm256_mul_ps(d, _mm256_loadu_ps(g + i));
        if (b)
            d = _mm256_add_ps(d, _mm256_loadu_ps(b + i));
        _mm256_storeu_ps(y + i, d);
    }
    for (; i < n; ++i) {
        float d = (x[i] - mean) * inv;
        if (g)
            d *= g[i];
        if (b)
            d += b[i];
        y[i] = d;
    }
}

KELVO_AVX2 void softmaxRowAvx2(float* x, int64_t n) {
    __m256 top = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int64_t j = 0;
    for (; j + 8 <= n; j += 8)
        top = _mm256_max_ps(top, _mm256_loadu_ps(x + j));
    __m128 t = _mm_max_ps(_mm256_castps256_ps128(top), _mm256_extractf128_ps(top, 1));
    t = _mm_max_ps(t, _mm_movehl_ps(t, t));
    t = _mm_max_ss(t, _mm_shuffle_ps(t, t, 1));
    float mx = _mm_cvtss_f32(t);
    for (; j < n; ++j)
        mx = std::max(mx, x[j]);
    // This has to be caught before the subtraction below, where minus infinity less minus infinity
    // would give NaN for each entry.
    if (mx == -std::numeric_limits<float>::infinity()) {
        std::fill(x, x + n, 0.0f); // every entry masked
        return;
    }
    const __m256 m = _mm256_set1_ps(mx);
    __m256 s = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // Subtracting the maximum makes the largest exponent 0 and its exponential 1. Nothing can
        // overflow for large finite scores, and the sum is at least about 1, so the division by it
        // is well defined.
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(x + i), m));
        _mm256_storeu_ps(x + i, e);
        s = _mm256_add_ps(s, e);
    }
    float sum = hsum256(s);
    for (; i < n; ++i) {
        x[i] = std::exp(x[i] - mx);
        sum += x[i];
    }
    const __m256 inv = _mm256_set1_ps(1.0f / sum);
    for (i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), inv));
    const float invS = 1.0f / sum;
    for (; i < n; ++i)
        x[i] *= invS;
}

KELVO_AVX2 void depthwiseAvx2(const float* x, float* y, int64_t T, int64_t C, const float* wt, int64_t K,
                              int64_t padLeft, const float* bias) {
    // wt is transposed to {K, C} so the inner loop runs along channels.
    for (int64_t t = 0; t < T; ++t) {
        float* out = y + t * C;
        int64_t c = 0;
        // Sums all K taps for 8 channels in one register before storing them; channels never mix
        // in a depthwise convolution.
        for (; c + 8 <= C; c += 8) {
            __m256 acc = bias ? _mm256_loadu_ps(bias + c) : _mm256_setzero_ps();
            for (int64_t k = 0; k < K; ++k) {
                // Tap k of output frame t reads input frame t + k - padLeft. With K = 3, padLeft =
                // 2 reads frames t-2 to t, the past only, while padLeft = 1 centres the window.
                // Frames outside 0..T-1 count as zeros and are skipped, so the output has T frames
                // whatever the padding.
                const int64_t src = t + k - padLeft;
                if (src < 0 || src >= T)
                    continue;
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(wt + k * C + c), _mm256_loadu_ps(x + src * C + c), acc);
            }
            _mm256_storeu_ps(out + c, acc);
        }
        for (; c < C; ++c) {
            float acc = bias ? bias[c] : 0.0f;
            for (int64_t k = 0; k < K; ++k) {
                const int64_t src = t + k - padLeft;
                if (src >= 0 && src < T)
                    acc += wt[k * C + c] * x[src * C + c];
            }
            out[c] = acc;
        }
    }
}

float sigmoid1(float v) {
    return 1.0f / (1.0f + std::exp(-v));
}

} // namespace

// Works element by element, so y may be the same array as a or b; addBiasRows() depends on that.
void add(const float* a, const float* b, float* y, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        y[i] = a[i] + b[i];
}

void addScaled(float* y, const float* x, float s, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        y[i] += s * x[i];
}

void scale(float* y, float s, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        y[i] *= s;
}

void addBiasRows(float* y, const float* bias, int64_t rows, int64_t cols) {
    for (int64_t r = 0; r < rows; ++r)
        add(y + r * cols, bias, y + r * cols, cols);
}

void relu(float* x, int64_t n) {
    // A NaN fails the comparison and becomes 0.
    for (int64_t i = 0; i < n; ++i)
        x[i] = x[i] > 0.0f ? x[i] : 0.0f;
}

void silu(float* x, int64_t n) {
    // AVX-512 is asked for first because useAvx2() is also true on such a CPU and would hide it.
    // With the portable path forced, both answers are false and the loop below runs.
    if (CpuFeatures::useAvx512())
        return siluAvx512(x, n);
    if (CpuFeatures::useAvx2())
        return siluAvx2(x, n);
    for (int64_t i = 0; i < n; ++i)
        x[i] = x[i] * sigmoid1(x[i]);
}

void gelu(float* x, int64_t n) {
    if (CpuFeatures::useAvx512())
        return geluAvx512(x, n);
    if (CpuFeatures::useAvx2())
        return geluAvx2(x, n);
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

void sigmoid(float* x, int64_t n) {
    if (CpuFeatures::useAvx2())
        return sigmoidAvx2(x, n);
    for (int64_t i = 0; i < n; ++i)
        x[i] = sigmoid1(x[i]);
}

void tanh(float* x, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        x[i] = std::tanh(x[i]);
}

float dot(const float* a, const float* b, int64_t n) {
    if (CpuFeatures::useAvx2())
        return dotAvx2(a, b, n);
    float s = 0.0f;
    for (int64_t i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

void weightedSum(const float* weights, const float* rows, int64_t stride, int64_t count, int64_t n,
                 float* y) {
    if (CpuFeatures::useAvx2()) {
        weightedSumAvx2(weights, rows, stride, count, n, y);
        return;
    }
    // Goes row by row and adds into y, hence the clearing first; the AVX2 version goes by column
    // blocks instead and adds up the same products.
    std::fill(y, y + n, 0.0f);
    for (int64_t k = 0; k < count; ++k)
        for (int64_t i = 0; i < n; ++i)
            y[i] += weights[k] * rows[k * stride + i];
}

void layerNorm(const float* x, float* y, int64_t rows, int64_t cols, const float* gamma, const float* beta,
               float eps) {
    const bool avx = CpuFeatures::useAvx2();
    for (int64_t r = 0; r < rows; ++r) {
        const float* xr = x + r * cols;
        float* yr = y + r * cols;
        if (avx) {
            layerNormRowAvx2(xr, yr, cols, gamma, beta, eps);
            continue;
        }
        // The portable path sums in double, whereas the AVX2 one sums in float, so the two can
        // differ in the last digits.
        double sum = 0;
        for (int64_t i = 0; i < cols; ++i)
            sum += xr[i];
        const float mean = static_cast<float>(sum / static_cast<double>(cols));
        double var = 0;
        for (int64_t i = 0; i < cols; ++i)
            var += double(xr[i] - mean) * (xr[i] - mean);
        const float inv = 1.0f / std::sqrt(static_cast<float>(var / static_cast<double>(cols)) + eps);
        for (int64_t i = 0; i < cols; ++i) {
            float d = (xr[i] - mean) * inv;
            if (gamma)
                d *= gamma[i];
            if (beta)
                d += beta[i];
            yr[i] = d;
        }
    }
}

// Softmax of one row, 16 values at a time; the last partial vector through masks.
KELVO_AVX512 void softmaxRowAvx512(float* x, int64_t n) {
    const int64_t full = n / 16 * 16;
    // One bit per leftover value: n = 20 gives full = 16 and the mask 0b1111. When n is a multiple
    // of 16 the mask is 0, and the masked loads and stores below then touch no memory past the
    // row.
    const auto tail = static_cast<__mmask16>((1u << (n - full)) - 1u);
    __m512 top = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
    for (int64_t j = 0; j < full; j += 16)
        top = _mm512_max_ps(top, _mm512_loadu_ps(x + j));
    // The zero-filling load puts 0 in the unused lanes. The masked max keeps the old top there; a
    // plain max would raise the maximum to 0 for a row of negative scores.
    top = _mm512_mask_max_ps(top, tail, top, _mm512_maskz_loadu_ps(tail, x + full));
    const float mx = _mm512_reduce_max_ps(top);
    if (mx == -std::numeric_limits<float>::infinity()) {
        std::fill(x, x + n, 0.0f); // every entry masked
        return;
    }
    const __m512 m = _mm512_set1_ps(mx);
    __m512 s = _mm512_setzero_ps();
    for (int64_t i = 0; i < full; i += 16) {
        const __m512 e = exp512(_mm512_sub_ps(_mm512_loadu_ps(x + i), m));
        _mm512_storeu_ps(x + i, e);
        s = _mm512_add_ps(s, e);
    }
    // The unused lanes hold meaningless exponentials here, so the mask has to be applied again
    // both when storing and when adding to the sum.
    const __m512 e = exp512(_mm512_sub_ps(_mm512_maskz_loadu_ps(tail, x + full), m));
    _mm512_mask_storeu_ps(x + full, tail, e);
    s = _mm512_mask_add_ps(s, tail, s, e);
    const __m512 inv = _mm512_set1_ps(1.0f / _mm512_reduce_add_ps(s));
    for (int64_t i = 0; i < full; i += 16)
        _mm512_storeu_ps(x + i, _mm512_mul_ps(_mm512_loadu_ps(x + i), inv));
    _mm512_mask_storeu_ps(x + full, tail, _mm512_mul_ps(_mm512_maskz_loadu_ps(tail, x + full), inv));
}

void softmaxRows(float* x, int64_t rows, int64_t cols) {
    // The path is chosen once before the loop, so the rows of one call are all computed the same
    // way even if another thread changes the override meanwhile.
    const bool avx = CpuFeatures::useAvx2();
    const bool avx512 = CpuFeatures::useAvx512();
    for (int64_t r = 0; r < rows; ++r) {
        float* row = x + r * cols;
        if (avx512) {
            softmaxRowAvx512(row, cols);
            continue;
        }
        if (avx) {
            softmaxRowAvx2(row, cols);
            continue;
        }
        float mx = -std::numeric_limits<float>::infinity();
        for (int64_t i = 0; i < cols; ++i)
            mx = std::max(mx, row[i]);
        if (mx == -std::numeric_limits<float>::infinity()) {
            std::fill(row, row + cols, 0.0f);
            continue;
        }
        // A row {1, 1, -inf} becomes the exponentials {1, 1, 0}, whose sum is 2, and ends as {0.5,
        // 0.5, 0}.
        float sum = 0;
        for (int64_t i = 0; i < cols; ++i) {
            row[i] = std::exp(row[i] - mx);
            sum += row[i];
        }
        for (int64_t i = 0; i < cols; ++i)
            row[i] /= sum;
    }
}

int64_t argmax(const float* x, int64_t n) {
    int64_t best = 0;
    // The strict comparison gives ties to the lowest index. An n of 1 or less returns 0 without
    // reading x.
    for (int64_t i = 1; i < n; ++i)
        if (x[i] > x[best])
            best = i;
    return best;
}

void glu(const float* x, float* y, int64_t rows, int64_t C) {
    std::vector<float> gate(static_cast<size_t>(C));
    for (int64_t r = 0; r < rows; ++r) {
        const float* xr = x + r * 2 * C;
        // Each input row holds C values followed by C gate inputs. The gates are copied out
        // because sigmoid() works in place and x must not change. With C = 2, the row {3, 4, 0, 0}
        // has gates of 0.5 and gives {1.5, 2}.
        std::copy(xr + C, xr + 2 * C, gate.begin());
        sigmoid(gate.data(), C);
        for (int64_t c = 0; c < C; ++c)
            y[r * C + c] = xr[c] * gate[static_cast<size_t>(c)];
    }
}

void depthwiseConv1d(const float* x, float* y, int64_t T, int64_t C, const float* w, int64_t K,
                     int64_t padLeft, const float* bias) {
    // w comes as {C, K}, the taps of one channel side by side. Reordering it to {K, C} puts the
    // weights of neighbouring channels next to each other, as x already has them, so that 8
    // channels load at once. The plain loop below reads the reordered copy too.
    std::vector<float> wt(static_cast<size_t>(K * C));
    for (int64_t c = 0; c < C; ++c)
        for (int64_t k = 0; k < K; ++k)
            wt[static_cast<size_t>(k * C + c)] = w[c * K + k];
    if (CpuFeatures::useAvx2())
        return depthwiseAvx2(x, y, T, C, wt.data(), K, padLeft, bias);
    for (int64_t t = 0; t < T; ++t)
        for (int64_t c = 0; c < C; ++c) {
            float acc = bias ? bias[c] : 0.0f;
            for (int64_t k = 0; k < K; ++k) {
                const int64_t src = t + k - padLeft;
                if (src >= 0 && src < T)
                    acc += wt[static_cast<size_t>(k * C + c)] * x[src * C + c];
            }
            y[t * C + c] = acc;
        }
}

int64_t conv1dOutputLength(int64_t T, int64_t K, int64_t stride, int64_t pad) {
    // For T = 100, K = 3, stride = 2 and pad = 1 this is 99 / 2 + 1 = 50. The division truncates,
    // so trailing input that does not fill another stride is left out.
    return (T + 2 * pad - K) / stride + 1;
}

void conv1d(const float* x, float* y, int64_t T, int64_t Cin, const float* w, int64_t Cout, int64_t K,
            int64_t stride, int64_t pad, const float* bias) {
    const int64_t Tout = conv1dOutputLength(T, K, stride, pad);
    // With no output frame the function returns here and y is left untouched.
    if (Tout <= 0)
        return;
    // im2col: row t holds Cin×K values ordered (cin, k) to match the weight layout {Cout, Cin, K}.
    std::vector<float> cols(static_cast<size_t>(Tout * Cin * K), 0.0f);
    for (int64_t t = 0; t < Tout; ++t) {
        float* row = cols.data() + t * Cin * K;
        for (int64_t k = 0; k < K; ++k) {
            // Positions in the padding are skipped and keep the zeros the buffer was filled with.
            // With Cin = 2 and K = 3, tap 2 of channel 1 lands in column 1 * 3 + 2 = 5 of the row.
            const int64_t src = t * stride + k - pad;
            if (src < 0 || src >= T)
                continue;
            const float* xs = x + src * Cin;
            for (int64_t c = 0; c < Cin; ++c)
                row[c * K + k] = xs[c];
        }
    }
    // With each window laid out as one row, the convolution is a dense layer from Cin * K inputs
    // to Cout outputs, applied to Tout rows.
    matmul::linear(cols.data(), Tout, Cin * K, w, bias, Cout, y);
}

void attention(const float* q, const float* k, const float* v, float* out, int64_t Tq, int64_t Tk, int64_t C,
               int64_t heads, float scaleFactor, int64_t causalOffset) {
    // Each head owns d neighbouring columns of the C-wide rows, reached by the offset h * d with C
    // kept as the row stride, so nothing is copied. C has to be a multiple of heads, or the last
    // columns of out would stay unwritten.
    const int64_t d = C / heads;
    std::vector<float> scores(static_cast<size_t>(Tq * Tk));
    for (int64_t h = 0; h < heads; ++h) {
        // scores = q_h · k_hᵀ (strided views into the C-wide rows)
        matmul::gemm(false, true, Tq, Tk, d, scaleFactor, q + h * d, C, k + h * d, C, 0.0f, scores.data(),
                     Tk);
        // Query i may look at keys 0 to i + causalOffset: with an offset of 2, query 0 sees keys 0
        // to 2 and those from 3 on are masked. A negative offset turns masking off. This has to
        // come between the scores and the softmax, which turns minus infinity into a weight of 0.
        if (causalOffset >= 0)
            for (int64_t i = 0; i < Tq; ++i)
                for (int64_t j = i + causalOffset + 1; j < Tk; ++j)
                    scores[static_cast<size_t>(i * Tk + j)] = -std::numeric_limits<float>::infinity();
        softmaxRows(scores.data(), Tq, Tk);
        matmul::gemm(false, false, Tq, d, Tk, 1.0f, scores.data(), Tk, v + h * d, C, 0.0f, out + h * d, C);
    }
}

void lstmCell(float* g, float* h, float* c, int64_t H, LstmGateOrder order) {
    float* gi = g;
    float* gf = g + H;
    // g holds four runs of H values. The input and forget gates come first in either order; only
    // the last two swap. With H = 4, IFGO puts the cell candidate at 8 to 11 and the output gate
    // at 12 to 15, and the other order puts them the opposite way round.
    float* gc = order == LstmGateOrder::IFGO ? g + 2 * H : g + 3 * H;
    float* go = order == LstmGateOrder::IFGO ? g + 3 * H : g + 2 * H;
    // The three gates are squashed in place, so g does not keep its input values. The candidate gc
    // is left alone here because it goes through tanh in the loop.
    sigmoid(gi, H);
    sigmoid(gf, H);
    sigmoid(go, H);
    for (int64_t j = 0; j < H; ++j) {
        // The new cell value keeps the part of the old one that the forget gate lets through and
        // adds the gated candidate. It must be stored before the next line, since h is computed
        // from the updated c.
        c[j] = gf[j] * c[j] + gi[j] * std::tanh(gc[j]);
        h[j] = go[j] * std::tanh(c[j]);
    }
}

} // namespace kelvo::kernels
