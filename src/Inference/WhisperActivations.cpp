/*
 * Applies GELU and softmax in place to float arrays, eight values at a time with AVX2 when
 * CpuFeatures allows it and with plain loops otherwise. Both vector versions rely on exp8 and
 * finish the last n % 8 elements with scalar code. The routes use different approximations of erf
 * and exp, so their results can differ slightly.
 */
#include "Inference/WhisperActivations.h"

#include "Inference/CpuFeatures.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::WhisperActivations {

namespace {

// erf(x) ≈ 1 − (a1·t + a2·t² + a3·t³ + a4·t⁴ + a5·t⁵)·e^(−x²), t = 1/(1 + p·x), for x ≥ 0
// (Abramowitz & Stegun 7.1.26), mirrored for x < 0.
constexpr float kP = 0.3275911f;
constexpr float kA1 = 0.254829592f, kA2 = -0.284496736f, kA3 = 1.421413741f, kA4 = -1.453152027f,
                kA5 = 1.061405429f;
constexpr float kInvSqrt2 = 0.70710678118654752f;

// Evaluates the polynomial in Horner form on |x| and puts the sign back at the end. At x = 0, t is
// 1 and the coefficients add up to about 1, so the result is about 0.
float erfApprox(float x) {
    const float a = std::fabs(x);
    const float t = 1.0f / (1.0f + kP * a);
    const float poly = ((((kA5 * t + kA4) * t + kA3) * t + kA2) * t + kA1) * t;
    const float e = 1.0f - poly * std::exp(-a * a);
    return std::copysign(e, x);
}

// e^x for x in about [−87, 88]: x = n·ln2 + r with |r| ≤ ln2/2, e^r by its Taylor series to r⁶ (relative
// error below 2e-7), 2^n put into the exponent bits.
__attribute__((target("avx2,fma"))) __m256 exp8(__m256 x) {
    // The clamp keeps n between −126 and 127, so the biased exponent n + 127 stays within 1 to
    // 254, the range of normal floats. Inputs below −87 therefore give a tiny positive value
    // instead of zero.
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x); // ln2 in two parts for accuracy
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    __m256 p = _mm256_set1_ps(1.0f / 720.0f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 120.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 24.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f / 6.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.0f));
    // Adding the bias 127 and shifting by 23 builds the float 2^n directly. For x = 1, n is 1 and
    // r about 0.307, so e^r ≈ 1.359 times 2 gives 2.718.
    const __m256i bits =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

__attribute__((target("avx2,fma"))) void geluAvx2(float* x, int64_t n) {
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(kInvSqrt2));
        // Clears the sign bit, giving |z|, because the approximation holds for non-negative
        // arguments.
        const __m256 a = _mm256_andnot_ps(signMask, z);
        const __m256 t =
            _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(_mm256_set1_ps(kP), a, _mm256_set1_ps(1.0f)));
        __m256 poly = _mm256_set1_ps(kA5);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(kA4));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(kA3));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(kA2));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(kA1));
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
        __m256 erf = _mm256_fnmadd_ps(poly, e, _mm256_set1_ps(1.0f));
        erf = _mm256_or_ps(erf, _mm256_and_ps(z, signMask)); // erf is odd
        const __m256 half = _mm256_mul_ps(v, _mm256_set1_ps(0.5f));
        // half · erf + half equals 0.5·x·(1 + erf). For x = 1, erf(0.7071) ≈ 0.6827 gives about
        // 0.8413.
        _mm256_storeu_ps(x + i, _mm256_fmadd_ps(half, erf, half));
    }
    for (; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + erfApprox(x[i] * kInvSqrt2));
}

__attribute__((target("avx2,fma"))) void softmaxAvx2(float* x, int64_t n) {
    // Starting from −infinity lets a row shorter than eight skip the vector loop and take its
    // maximum from the tail alone.
    __m256 top8 = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        top8 = _mm256_max_ps(top8, _mm256_loadu_ps(x + i));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, top8);
    float top = *std::max_element(lanes, lanes + 8);
    for (int64_t j = i; j < n; ++j)
        top = std::max(top, x[j]);
    // Subtracting the maximum leaves the result unchanged but makes the largest exponent 0, so exp
    // cannot overflow. Inputs 1000 and 1001 become e^−1 and 1, which normalise to about 0.269 and
    // 0.731.
    const __m256 shift = _mm256_set1_ps(top);
    __m256 sum8 = _mm256_setzero_ps();
    for (i = 0; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), shift));
        _mm256_storeu_ps(x + i, e);
        sum8 = _mm256_add_ps(sum8, e);
    }
    _mm256_store_ps(lanes, sum8);
    // The lane totals and the tail are added in double, and the tail must be included before the
    // inverse is taken.
    double sum = 0.0;
    for (float l : lanes)
        sum += l;
    for (int64_t j = i; j < n; ++j) {
        x[j] = std::exp(x[j] - top);
        sum += x[j];
    }
    const __m256 inv = _mm256_set1_ps(static_cast<float>(1.0 / sum));
    for (i = 0; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), inv));
    for (int64_t j = i; j < n; ++j)
        x[j] *= static_cast<float>(1.0 / sum);
}

} // namespace

void gelu(float* x, int64_t n) {
    if (CpuFeatures::useAvx2()) {
        geluAvx2(x, n);
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * kInvSqrt2));
}

void softmax(float* x, int64_t n) {
    // An empty row has no maximum, and the code below dereferences the result of max_element.
    if (n <= 0)
        return;
    if (CpuFeatures::useAvx2()) {
        softmaxAvx2(x, n);
        return;
    }
    const float top = *std::max_element(x, x + n);
    double sum = 0.0;
    for (int64_t j = 0; j < n; ++j) {
        x[j] = std::exp(x[j] - top);
        sum += x[j];
    }
    const auto inv = static_cast<float>(1.0 / sum);
    for (int64_t j = 0; j < n; ++j)
        x[j] *= inv;
}

} // namespace kelvo::WhisperActivations
