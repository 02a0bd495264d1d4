#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// AVX2 decoding of q5_0 blocks (22 bytes: f16 scale, 32 fifth bits, 16 bytes of low nibbles) into
// 32 signed bytes, shared by the kernels that read q5_0 weights. Callers must check
// CpuFeatures::hasAvx2() first.
namespace kelvo::q5avx2 {

// The 32 fifth bits of a q5_0 block as bytes: byte j is 0x10 when bit j is set, else 0.
__attribute__((target("avx2"))) inline __m256i fifthBits(uint32_t bits) {
    // Byte j takes byte j/8 of the word, then keeps only bit j%8.
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                             2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
    return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// The 32 signed weights (−16…15) of a q5_0 block, in order, as bytes.
__attribute__((target("avx2"))) inline __m256i weights(const uint8_t* block) {
    uint32_t bits;
    std::memcpy(&bits, block + 2, 4);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 6));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(packed, low4);                    // weights 0…15
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(packed, 4), low4); // weights 16…31
    const __m256i q = _mm256_or_si256(_mm256_set_m128i(hi, lo), fifthBits(bits));
    return _mm256_sub_epi8(q, _mm256_set1_epi8(16));
}

} // namespace kelvo::q5avx2
