/*
 * Converts between 16-bit and 32-bit floats, one value at a time with integer bit operations or
 * whole rows with F16C. The row functions ask CpuFeatures::useF16c() on each call, and the F16C
 * versions use the scalar functions for the last n % 8 values, so both have to round alike.
 */
#include "Inference/Half.h"

#include "Inference/CpuFeatures.h"

#include <immintrin.h>

#include <cstring>

namespace kelvo::half {

namespace {

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

float floatOf(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

__attribute__((target("avx2,f16c"))) void toFloatF16c(const uint16_t* src, float* dst, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
    for (; i < n; ++i)
        dst[i] = toFloat(src[i]);
}

__attribute__((target("avx2,f16c"))) void fromFloatF16c(const float* src, uint16_t* dst, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), h);
    }
    for (; i < n; ++i)
        dst[i] = fromFloat(src[i]);
}

} // namespace

float toFloat(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    if (exponent == 0) {
        if (mantissa == 0)
            return floatOf(sign);
        // Subnormal half: value = mantissa · 2^-24.
        const float v = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
        return sign ? -v : v;
    }
    // Exponent 31 maps to the all-ones exponent of a float; a zero mantissa stays infinity and a
    // non-zero one stays NaN.
    if (exponent == 31)
        return floatOf(sign | 0x7f800000u | (mantissa << 13));
    // 112 is the difference of the exponent biases, 127 - 15: 0x3C00 has exponent 15, which
    // becomes 127 and reads as 1.0.
    return floatOf(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

uint16_t fromFloat(float f) {
    const uint32_t u = bitsOf(f);
    const uint16_t sign = static_cast<uint16_t>((u >> 16) & 0x8000u);
    const uint32_t absBits = u & 0x7fffffffu;
    // A NaN gets a fixed mantissa bit, since dropping its low bits could leave zero, which would
    // read as infinity.
    if (absBits >= 0x7f800000u) // infinity or NaN
        return sign | 0x7c00u | (absBits > 0x7f800000u ? 0x200u : 0u);
    // 0x477ff000 is 65520, halfway between 65504 and 65536; the tie already goes to infinity.
    if (absBits >= 0x477ff000u) // rounds to beyond the largest half (65504)
        return sign | 0x7c00u;
    if (absBits < 0x38800000u) { // below the smallest normal half: subnormal or zero
        const float a = floatOf(absBits);
        // Scale so that one unit is 2^-24 and round to nearest even.
        const float scaled = a * 16777216.0f;
        // scaled is below 1024 here, so rest is exact. Rounding up to 1024 gives 0x400, which is
        // the encoding of the smallest normal half.
        auto q = static_cast<uint32_t>(scaled);
        const float rest = scaled - static_cast<float>(q);
        if (rest > 0.5f || (rest == 0.5f && (q & 1u)))
            ++q;
        return sign | static_cast<uint16_t>(q);
    }
    // Normal: rebias the exponent and round the 13 dropped mantissa bits to nearest even.
    uint32_t h = ((absBits >> 13) - (112u << 10));
    // A carry out of the mantissa in ++h moves into the exponent, which is the right next value:
    // just below 2.0, 0x3FFF becomes 0x4000.
    const uint32_t dropped = absBits & 0x1fffu;
    if (dropped > 0x1000u || (dropped == 0x1000u && (h & 1u)))
        ++h;
    return sign | static_cast<uint16_t>(h);
}

void toFloat(const uint16_t* src, float* dst, size_t n) {
    if (CpuFeatures::useF16c()) {
        toFloatF16c(src, dst, n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        dst[i] = toFloat(src[i]);
}

void fromFloat(const float* src, uint16_t* dst, size_t n) {
    if (CpuFeatures::useF16c()) {
        fromFloatF16c(src, dst, n);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        dst[i] = fromFloat(src[i]);
}

} // namespace kelvo::half
