#include "Inference/QuantizedGemm.h"

#include "Inference/CpuFeatures.h"
#include "Inference/Half.h"
#include "Inference/Kernels.h"
#include "Inference/Q5Avx2.h"
#include "Inference/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvo::qgemm {

namespace {

#define KELVO_AVX2 __attribute__((target("avx2,fma,f16c")))
#define KELVO_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma,f16c")))
#define KELVO_AVX512VNNI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni,avx2,fma,f16c")))
#define KELVO_AVXVNNI __attribute__((target("avxvnni,avx2,fma,f16c")))

using Path = CpuFeatures::Path;

constexpr int64_t kBlock = 32;
constexpr int kCols = 16;               // output columns per tile
constexpr int kRows = 4;                // activation rows per kernel call
constexpr int64_t kMaxTilesPerUnit = 4; // tiles a thread takes at a time
constexpr int kSteps = kBlock / 4;      // 4-value steps per block
constexpr int kStepBytes = 4 * kCols;

bool isVnni(Path path) {
    return path == Path::AvxVnni || path == Path::Avx512Vnni;
}

// Activations of a batch, quantised per row in blocks of 32: one scale per block and the values,
// either as signed bytes or (for the VNNI paths) offset by +128 as unsigned bytes.
struct QuantizedRows {
    int64_t rows = 0, cols = 0;
    std::vector<int8_t> q;
    std::vector<float> scale;

    const int8_t* qAt(int64_t r, int64_t k) const { return q.data() + r * cols + k; }
    float scaleAt(int64_t r, int64_t block) const {
        return scale[static_cast<size_t>(r * (cols / kBlock) + block)];
    }
};

void quantizeBlock(const float* src, float levels, float& scale, int8_t* q) {
    float amax = 0.0f;
    for (int j = 0; j < kBlock; ++j)
        amax = std::max(amax, std::fabs(src[j]));
    const float d = amax / levels;
    const float inv = d > 0.0f ? 1.0f / d : 0.0f;
    scale = d;
    for (int j = 0; j < kBlock; ++j) {
        q[j] = static_cast<int8_t>(std::nearbyint(std::clamp(src[j] * inv, -levels, levels)));
    }
}

// The same rounding as quantizeBlock (nearest, ties to even), eight values at a time; with `offset`
// the values are stored +128 as unsigned bytes.
KELVO_AVX2 void quantizeBlockAvx2(const float* src, float levels, float& scale, int8_t* q, bool offset) {
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    __m256 v[4], amax = _mm256_setzero_ps();
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm256_loadu_ps(src + 8 * i);
        amax = _mm256_max_ps(amax, _mm256_andnot_ps(signBit, v[i]));
    }
    __m128 m = _mm_max_ps(_mm256_castps256_ps128(amax), _mm256_extractf128_ps(amax, 1));
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    const float d = _mm_cvtss_f32(m) / levels;
    const float invScalar = d > 0.0f ? 1.0f / d : 0.0f;
    scale = d;
    const __m256 inv = _mm256_set1_ps(invScalar), hi = _mm256_set1_ps(levels), lo = _mm256_set1_ps(-levels);
    __m256i n[4];
    for (int i = 0; i < 4; ++i) {
        const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(v[i], inv), lo), hi);
        n[i] = _mm256_cvtps_epi32(_mm256_round_ps(c, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    }
    // int32 → int16 → int8; the packs interleave 128-bit lanes, the permute restores the order.
    const __m256i w16a = _mm256_packs_epi32(n[0], n[1]), w16b = _mm256_packs_epi32(n[2], n[3]);
    __m256i w8 = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(w16a, w16b),
                                             _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    if (offset)
        w8 = _mm256_xor_si256(w8, _mm256_set1_epi8(static_cast<char>(0x80)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), w8);
}

void quantizeRows(const float* x, int64_t n, int64_t K, float levels, Path path, QuantizedRows& a,
                  ThreadPool& pool) {
    a.rows = n;
    a.cols = K;
    a.q.resize(static_cast<size_t>(n * K));
    a.scale.resize(static_cast<size_t>(n * (K / kBlock)));
    const bool avx = path != Path::Portable;
    const bool offset = isVnni(path);
    pool.parallelFor(
        n,
        [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r)
                for (int64_t b = 0; b < K / kBlock; ++b) {
                    const int64_t at = r * K + b * kBlock;
                    float& scale = a.scale[static_cast<size_t>(r * (K / kBlock) + b)];
                    if (avx)
                        quantizeBlockAvx2(x + at, levels, scale, a.q.data() + at, offset);
                    else
                        quantizeBlock(x + at, levels, scale, a.q.data() + at);
                }
        },
        4);
}

// One block of 32 weights for each of the 16 columns of a tile, laid out for the kernels: step j
// (values 4j…4j+3) is 64 bytes, column c at bytes 4c…4c+3, so one 512-bit load (or two 256-bit
// loads, columns 0–7 and 8–15) reads a step of every column. Beside the values: their magnitudes in
// the same layout (the unsigned operand of vpmaddubsw; -128 gives 128), a bit mask of the negative
// values per step (AVX-512 applies the signs with it), and −128 · Σ w per column (the VNNI paths).
struct alignas(64) PackedBlock {
    float scale[kCols];
    int32_t offset[kCols];
    int8_t q[kSteps * kStepBytes];
    uint8_t magnitude[kSteps * kStepBytes];
    uint64_t negative[kSteps];
};

int byteIndex(int column, int k) {
    return (k / 4) * kStepBytes + column * 4 + k % 4;
}

void deriveFields(PackedBlock& p) {
    for (int i = 0; i < kSteps * kStepBytes; ++i)
        p.magnitude[i] = static_cast<uint8_t>(std::abs(static_cast<int>(p.q[i])));
    for (int j = 0; j < kSteps; ++j) {
        uint64_t bits = 0;
        for (int i = 0; i < kStepBytes; ++i)
            bits |= static_cast<uint64_t>(p.q[j * kStepBytes + i] < 0) << i;
        p.negative[j] = bits;
    }
    for (int c = 0; c < kCols; ++c) {
        int32_t sum = 0;
        for (int k = 0; k < kBlock; ++k)
            sum += p.q[byteIndex(c, k)];
        p.offset[c] = -128 * sum;
    }
}

KELVO_AVX2 void deriveFieldsAvx2(PackedBlock& p) {
    const __m256i onesU8 = _mm256_set1_epi8(1), ones16 = _mm256_set1_epi16(1);
    __m256i sum0 = _mm256_setzero_si256(), sum1 = _mm256_setzero_si256();
    for (int j = 0; j < kSteps; ++j) {
        const __m256i v0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.q + j * kStepBytes));
        const __m256i v1 = _mm256_load_si256(reinterpret_cast<const __m256i*>(p.q + j * kStepBytes + 32));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p.magnitude + j * kStepBytes), _mm256_abs_epi8(v0));
        _mm256_store_si256(reinterpret_cast<__m256i*>(p.magnitude + j * kStepBytes + 32),
                           _mm256_abs_epi8(v1));
        p.negative[j] = static_cast<uint32_t>(_mm256_movemask_epi8(v0)) |
                        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v1))) << 32;
        // Each 32-bit lane holds four values of one column: their sum.
        sum0 = _mm256_add_epi32(sum0, _mm256_madd_epi16(_mm256_maddubs_epi16(onesU8, v0), ones16));
        sum1 = _mm256_add_epi32(sum1, _mm256_madd_epi16(_mm256_maddubs_epi16(onesU8, v1), ones16));
    }
    const __m256i zero = _mm256_setzero_si256();
    _mm256_store_si256(reinterpret_cast<__m256i*>(p.offset),
                       _mm256_sub_epi32(zero, _mm256_slli_epi32(sum0, 7)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(p.offset + 8),
                       _mm256_sub_epi32(zero, _mm256_slli_epi32(sum1, 7)));
}

float halfAt(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return half::toFloat(h);
}

// The 32 values of one stored block as int8 (w = value · scale) and its scale.
float decodeBlock(GgmlType type, const uint8_t* src, int8_t* out) {
    switch (type) {
    case GgmlType::Q8_0:
        std::memcpy(out, src + 2, kBlock);
        return halfAt(src);
    case GgmlType::Q5_0: {
        uint32_t qh;
        std::memcpy(&qh, src + 2, 4);
        const uint8_t* qs = src + 6;
        for (int j = 0; j < 16; ++j) {
            out[j] = static_cast<int8_t>(((qs[j] & 0x0f) | (((qh >> j) & 1u) << 4)) - 16);
            out[j + 16] = static_cast<int8_t>(((qs[j] >> 4) | (((qh >> (j + 16)) & 1u) << 4)) - 16);
        }
        return halfAt(src);
    }
    case GgmlType::Q4_0: {
        const uint8_t* qs = src + 2;
        for (int j = 0; j < 16; ++j) {
            out[j] = static_cast<int8_t>((qs[j] & 0x0f) - 8);
            out[j + 16] = static_cast<int8_t>((qs[j] >> 4) - 8);
        }
        return halfAt(src);
    }
    default:
        throw std::invalid_argument("qgemm: no 8-bit product for " + std::string(ggml::typeName(type)));
    }
}

// Packs columns [c0, c0 + 16) (those < N; the rest zero) over all blocks, one value at a time.
void packTile(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t blocks, int64_t c0,
              PackedBlock* out) {
    const size_t blockBytes = ggml::blockBytes(type);
    int8_t values[kBlock];
    for (int64_t b = 0; b < blocks; ++b) {
        PackedBlock& p = out[b];
        for (int c = 0; c < kCols; ++c) {
            if (c0 + c >= N) {
                p.scale[c] = 0.0f;
                std::fill(values, values + kBlock, int8_t{0});
            } else {
                p.scale[c] = decodeBlock(
                    type, weights + static_cast<size_t>(c0 + c) * rowBytes + b * blockBytes, values);
            }
            for (int k = 0; k < kBlock; ++k)
                p.q[byteIndex(c, k)] = values[k];
        }
        deriveFields(p);
    }
}

// packTile for 16 full columns of q8_0 or q5_0 weights: each block's 8 rows of 8 four-byte chunks
// (per half tile) are transposed in registers, and the scales converted with F16C.
KELVO_AVX2 void packTileAvx2(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t blocks,
                             int64_t c0, PackedBlock* out) {
    const size_t blockBytes = ggml::blockBytes(type);
    const bool q8 = type == GgmlType::Q8_0;
    for (int64_t b = 0; b < blocks; ++b) {
        PackedBlock& p = out[b];
        alignas(16) uint16_t scales[kCols];
        for (int half = 0; half < 2; ++half) {
            __m256i r[8];
            for (int c = 0; c < 8; ++c) {
                const uint8_t* src =
                    weights + static_cast<size_t>(c0 + 8 * half + c) * rowBytes + b * blockBytes;
                std::memcpy(&scales[8 * half + c], src, 2);
                r[c] =
                    q8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2)) : q5avx2::weights(src);
            }
            // 8×8 transpose of 32-bit elements: row c, element j → vector j, element c.
            const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
            const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
            const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
            const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
            const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
            const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
            const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
            const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
            const __m256i v[kSteps] = {
                _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
                _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
                _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
                _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
            for (int j = 0; j < kSteps; ++j)
                _mm256_store_si256(reinterpret_cast<__m256i*>(p.q + j * kStepBytes + 32 * half), v[j]);
        }
        _mm256_store_ps(p.scale, _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales))));
        _mm256_store_ps(p.scale + 8,
                        _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales + 8))));
        deriveFieldsAvx2(p);
    }
}

int32_t loadInt32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// ---- Portable ----

// tile[r][c] = Σ_blocks (Σ_k a·w) · (weight scale · activation scale), the block sums added with fused
// multiply-adds in block order, as every vector path does.
void kernelPortable(const QuantizedRows& a, int64_t r0, int R, const PackedBlock* p, int64_t blocks,
                    float (*tile)[kCols]) {
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < kCols; ++c) {
            float acc = 0.0f;
            for (int64_t b = 0; b < blocks; ++b) {
                const int8_t* q = a.qAt(r0 + r, b * kBlock);
                int32_t sum = 0;
                for (int k = 0; k < kBlock; ++k)
                    sum += static_cast<int32_t>(q[k]) * p[b].q[byteIndex(c, k)];
                acc = std::fma(static_cast<float>(sum), p[b].scale[c] * a.scaleAt(r0 + r, b), acc);
            }
            tile[r][c] = acc;
        }
}

// ---- AVX2 ----

// Adds one block's integer sums (two halves of 8 columns), scaled by weight scale · activation scale,
// to tile rows r0…r0+R-1.
template <int R>
KELVO_AVX2 inline void addBlock256(const QuantizedRows& a, int64_t r0, int64_t b, const PackedBlock& p,
                                   const __m256i* s0, const __m256i* s1, float (*tile)[kCols]) {
    const __m256 ws0 = _mm256_load_ps(p.scale), ws1 = _mm256_load_ps(p.scale + 8);
    for (int r = 0; r < R; ++r) {
        const __m256 d = _mm256_set1_ps(a.scaleAt(r0 + r, b));
        _mm256_storeu_ps(tile[r], _mm256_fmadd_ps(_mm256_cvtepi32_ps(s0[r]), _mm256_mul_ps(ws0, d),
                                                  _mm256_loadu_ps(tile[r])));
        _mm256_storeu_ps(tile[r] + 8, _mm256_fmadd_ps(_mm256_cvtepi32_ps(s1[r]), _mm256_mul_ps(ws1, d),
                                                      _mm256_loadu_ps(tile[r] + 8)));
    }
}

// One 4-value step of both halves: the signed weights and their magnitudes.
struct Step {
    __m256i w0, w1, m0, m1;
};

KELVO_AVX2 inline __m256i loadVector(const void* p) {
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}

KELVO_AVX2 inline Step loadStep(const PackedBlock& p, int j) {
    return {loadVector(p.q + j * kStepBytes), loadVector(p.q + j * kStepBytes + 32),
            loadVector(p.magnitude + j * kStepBytes), loadVector(p.magnitude + j * kStepBytes + 32)};
}

// The byte products of one 4-value step of row r (k = first value) with both halves: the sign trick,
// |w| (unsigned) times a·sign(w), so one broadcast of the activations serves both.
KELVO_AVX2 inline void stepProducts(const QuantizedRows& a, int64_t r, int64_t k, const Step& w, __m256i& p0,
                                    __m256i& p1) {
    const __m256i act = _mm256_set1_epi32(loadInt32(a.qAt(r, k)));
    p0 = _mm256_maddubs_epi16(w.m0, _mm256_sign_epi8(act, w.w0));
    p1 = _mm256_maddubs_epi16(w.m1, _mm256_sign_epi8(act, w.w1));
}

// q8_0 weights (activations ±63): the pair sums of two consecutive steps are added in int16, then
// widened. With Pairs false (q5_0/q4_0, activations ±127), a whole block is added in int16 and
// widened once. Rows run innermost so the integer sums of all rows stay in registers.
template <int R, bool Pairs>
KELVO_AVX2 void kernelAvx2(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                           float (*tile)[kCols]) {
    const __m256i ones = _mm256_set1_epi16(1);
    for (int r = 0; r < R; ++r)
        std::fill(tile[r], tile[r] + kCols, 0.0f);
    for (int64_t b = 0; b < blocks; ++b) {
        __m256i s0[R], s1[R];
        if constexpr (Pairs) {
            for (int r = 0; r < R; ++r)
                s0[r] = s1[r] = _mm256_setzero_si256();
#pragma GCC unroll 4
            for (int j = 0; j < kSteps; j += 2) {
                const Step wa = loadStep(p[b], j), wb = loadStep(p[b], j + 1);
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    const int64_t k = b * kBlock + 4 * j;
                    __m256i p0, p1, q0, q1;
                    stepProducts(a, r0 + r, k, wa, p0, p1);
                    stepProducts(a, r0 + r, k + 4, wb, q0, q1);
                    s0[r] = _mm256_add_epi32(s0[r], _mm256_madd_epi16(_mm256_add_epi16(p0, q0), ones));
                    s1[r] = _mm256_add_epi32(s1[r], _mm256_madd_epi16(_mm256_add_epi16(p1, q1), ones));
                }
            }
        } else {
            __m256i t0[R], t1[R];
            for (int r = 0; r < R; ++r)
                t0[r] = t1[r] = _mm256_setzero_si256();
#pragma GCC unroll 8
            for (int j = 0; j < kSteps; ++j) {
                const Step w = loadStep(p[b], j);
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    __m256i p0, p1;
                    stepProducts(a, r0 + r, b * kBlock + 4 * j, w, p0, p1);
                    t0[r] = _mm256_add_epi16(t0[r], p0);
                    t1[r] = _mm256_add_epi16(t1[r], p1);
                }
            }
            for (int r = 0; r < R; ++r) {
                s0[r] = _mm256_madd_epi16(t0[r], ones);
                s1[r] = _mm256_madd_epi16(t1[r], ones);
            }
        }
        addBlock256<R>(a, r0, b, p[b], s0, s1, tile);
    }
}

// ---- AVX-VNNI (256-bit vpdpbusd) ----

// Activations offset by +128 (unsigned) times the signed weights, four products added into each
// 32-bit lane; the sums start from −128 · Σ w, which removes the offset.
template <int R>
KELVO_AVXVNNI void kernelAvxVnni(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                                 float (*tile)[kCols]) {
    for (int r = 0; r < R; ++r)
        std::fill(tile[r], tile[r] + kCols, 0.0f);
    for (int64_t b = 0; b < blocks; ++b) {
        const PackedBlock& pb = p[b];
        __m256i s0[R], s1[R];
        const __m256i o0 = loadVector(pb.offset), o1 = loadVector(pb.offset + 8);
        for (int r = 0; r < R; ++r) {
            s0[r] = o0;
            s1[r] = o1;
        }
#pragma GCC unroll 8
        for (int j = 0; j < kSteps; ++j) {
            const __m256i w0 = loadVector(pb.q + j * kStepBytes), w1 = loadVector(pb.q + j * kStepBytes + 32);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                const __m256i act = _mm256_set1_epi32(loadInt32(a.qAt(r0 + r, b * kBlock + 4 * j)));
                s0[r] = _mm256_dpbusd_avx_epi32(s0[r], act, w0);
                s1[r] = _mm256_dpbusd_avx_epi32(s1[r], act, w1);
            }
        }
        addBlock256<R>(a, r0, b, pb, s0, s1, tile);
    }
}

// ---- AVX-512 ----

// GCC 12's AVX-512 conversion intrinsics start from _mm512_undefined_ps(), which its flow analysis
// reports as a possibly uninitialised read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

KELVO_AVX512 inline __m512i load512(const void* p) {
    return _mm512_load_si512(p);
}

// |w| times a·sign(w) for the four activations at `act` and one step of magnitudes, as 16-bit pair sums.
KELVO_AVX512 inline __m512i signedProduct512(const int8_t* act, __m512i magnitude, __mmask64 negative,
                                             __m512i zero) {
    const __m512i a = _mm512_set1_epi32(loadInt32(act));
    return _mm512_maddubs_epi16(magnitude, _mm512_mask_sub_epi8(a, negative, zero, a));
}

// As kernelAvx2 on whole 16-column steps. AVX-512 has no vpsignb: the activations are negated where
// the weights are negative with the step's bit mask, and multiplied by the magnitudes.
template <int R, bool Pairs>
KELVO_AVX512 void kernelAvx512(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                               float (*tile)[kCols]) {
    const __m512i ones = _mm512_set1_epi16(1), zero = _mm512_setzero_si512();
    __m512 acc[R];
    for (int r = 0; r < R; ++r)
        acc[r] = _mm512_setzero_ps();
    for (int64_t b = 0; b < blocks; ++b) {
        const PackedBlock& pb = p[b];
        __m512i s[R];
        if constexpr (Pairs) {
            for (int r = 0; r < R; ++r)
                s[r] = _mm512_setzero_si512();
#pragma GCC unroll 4
            for (int j = 0; j < kSteps; j += 2) {
                const __m512i ma = load512(pb.magnitude + j * kStepBytes),
                              mb = load512(pb.magnitude + (j + 1) * kStepBytes);
                const __mmask64 na = pb.negative[j], nb = pb.negative[j + 1];
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r) {
                    const int64_t k = b * kBlock + 4 * j;
                    const __m512i sum16 =
                        _mm512_add_epi16(signedProduct512(a.qAt(r0 + r, k), ma, na, zero),
                                         signedProduct512(a.qAt(r0 + r, k + 4), mb, nb, zero));
                    s[r] = _mm512_add_epi32(s[r], _mm512_madd_epi16(sum16, ones));
                }
            }
        } else {
            __m512i t[R];
            for (int r = 0; r < R; ++r)
                t[r] = _mm512_setzero_si512();
#pragma GCC unroll 8
            for (int j = 0; j < kSteps; ++j) {
                const __m512i m = load512(pb.magnitude + j * kStepBytes);
                const __mmask64 neg = pb.negative[j];
#pragma GCC unroll 4
                for (int r = 0; r < R; ++r)
                    t[r] = _mm512_add_epi16(
                        t[r], signedProduct512(a.qAt(r0 + r, b * kBlock + 4 * j), m, neg, zero));
            }
            for (int r = 0; r < R; ++r)
                s[r] = _mm512_madd_epi16(t[r], ones);
        }
        const __m512 ws = _mm512_load_ps(pb.scale);
        for (int r = 0; r < R; ++r)
            acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(s[r]),
                                     _mm512_mul_ps(ws, _mm512_set1_ps(a.scaleAt(r0 + r, b))), acc[r]);
    }
    for (int r = 0; r < R; ++r)
        _mm512_storeu_ps(tile[r], acc[r]);
}

// ---- AVX-512 VNNI ----

template <int R>
KELVO_AVX512VNNI void kernelAvx512Vnni(const QuantizedRows& a, int64_t r0, const PackedBlock* p,
                                       int64_t blocks, float (*tile)[kCols]) {
    __m512 acc[R];
    for (int r = 0; r < R; ++r)
        acc[r] = _mm512_setzero_ps();
    for (int64_t b = 0; b < blocks; ++b) {
        const PackedBlock& pb = p[b];
        __m512i s[R];
        const __m512i offset = _mm512_load_si512(pb.offset);
        for (int r = 0; r < R; ++r)
            s[r] = offset;
#pragma GCC unroll 8
        for (int j = 0; j < kSteps; ++j) {
            const __m512i w = _mm512_load_si512(pb.q + j * kStepBytes);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r)
                s[r] = _mm512_dpbusd_epi32(
                    s[r], _mm512_set1_epi32(loadInt32(a.qAt(r0 + r, b * kBlock + 4 * j))), w);
        }
        const __m512 ws = _mm512_load_ps(pb.scale);
        for (int r = 0; r < R; ++r)
            acc[r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(s[r]),
                                     _mm512_mul_ps(ws, _mm512_set1_ps(a.scaleAt(r0 + r, b))), acc[r]);
    }
    for (int r = 0; r < R; ++r)
        _mm512_storeu_ps(tile[r], acc[r]);
}

// ---- Dispatch ----

template <template <int> class Kernel>
void forRows(int R, const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
             float (*tile)[kCols]) {
    switch (R) {
    case 4:
        Kernel<4>::run(a, r0, p, blocks, tile);
        break;
    case 3:
        Kernel<3>::run(a, r0, p, blocks, tile);
        break;
    case 2:
        Kernel<2>::run(a, r0, p, blocks, tile);
        break;
    default:
        Kernel<1>::run(a, r0, p, blocks, tile);
        break;
    }
}

template <int R>
struct Avx2Pairs {
    static void run(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                    float (*t)[kCols]) {
        kernelAvx2<R, true>(a, r0, p, blocks, t);
    }
};
template <int R>
struct Avx2Blocks {
    static void run(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                    float (*t)[kCols]) {
        kernelAvx2<R, false>(a, r0, p, blocks, t);
    }
};
template <int R>
struct Avx512Pairs {
    static void run(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                    float (*t)[kCols]) {
        kernelAvx512<R, true>(a, r0, p, blocks, t);
    }
};
template <int R>
struct Avx512Blocks {
    static void run(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                    float (*t)[kCols]) {
        kernelAvx512<R, false>(a, r0, p, blocks, t);
    }
};
template <int R>
struct AvxVnni {
    static void run(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                    float (*t)[kCols]) {
        kernelAvxVnni<R>(a, r0, p, blocks, t);
    }
};
template <int R>
struct Avx512Vnni {
    static void run(const QuantizedRows& a, int64_t r0, const PackedBlock* p, int64_t blocks,
                    float (*t)[kCols]) {
        kernelAvx512Vnni<R>(a, r0, p, blocks, t);
    }
};

void runTile(Path path, bool pairs, const QuantizedRows& a, int64_t r0, int R, const PackedBlock* p,
             int64_t blocks, float (*tile)[kCols]) {
    switch (path) {
    case Path::Portable:
        kernelPortable(a, r0, R, p, blocks, tile);
        break;
    case Path::Avx2:
        if (pairs)
            forRows<Avx2Pairs>(R, a, r0, p, blocks, tile);
        else
            forRows<Avx2Blocks>(R, a, r0, p, blocks, tile);
        break;
    case Path::Avx512:
        if (pairs)
            forRows<Avx512Pairs>(R, a, r0, p, blocks, tile);
        else
            forRows<Avx512Blocks>(R, a, r0, p, blocks, tile);
        break;
    case Path::AvxVnni:
        forRows<AvxVnni>(R, a, r0, p, blocks, tile);
        break;
    case Path::Avx512Vnni:
        forRows<Avx512Vnni>(R, a, r0, p, blocks, tile);
        break;
    }
}

void run(Path path, float levels, GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N,
         int64_t K, const float* x, int64_t n, float* y, const float* bias, Output output, ThreadPool& pool) {
    if (!supports(type))
        throw std::invalid_argument("qgemm: no 8-bit product for " + std::string(ggml::typeName(type)));
    if (K % kBlock != 0)
        throw std::invalid_argument("qgemm: rows of " + std::to_string(K) + " values are not whole blocks");
    if (n <= 0 || N <= 0)
        return;
    QuantizedRows a;
    quantizeRows(x, n, K, levels, path, a, pool);
    const int64_t blocks = K / kBlock;
    // The 16-bit sums of the byte-pair paths hold two steps of q8_0 products, a whole block of others.
    const bool pairs = type == GgmlType::Q8_0;
    const bool fastPacking = path != Path::Portable && (type == GgmlType::Q8_0 || type == GgmlType::Q5_0);
    const int64_t tiles = (N + kCols - 1) / kCols;
    // Threads take units of a few tiles: a row's activations are read once per unit from memory and
    // then from the L1 cache for each of its tiles, and the unit's packed weights stay in the L2
    // cache while every row goes past them. Units stay small enough for at least four per thread.
    const int64_t tilesPerUnit =
        std::clamp<int64_t>(tiles / (4 * static_cast<int64_t>(pool.threadCount())), 1, kMaxTilesPerUnit);
    const int64_t units = (tiles + tilesPerUnit - 1) / tilesPerUnit;
    // Each thread takes the next unit as it finishes one, so a thread that gets less of the CPU
    // (other programs on the machine) holds up the others by one unit at most.
    std::atomic<int64_t> nextUnit{0};
    pool.parallelFor(std::min<int64_t>(units, pool.threadCount()), [&](int64_t, int64_t) {
        std::unique_ptr<PackedBlock[]> packed(new PackedBlock[static_cast<size_t>(blocks * tilesPerUnit)]);
        alignas(64) float tile[kRows][kCols];
        for (int64_t u = nextUnit.fetch_add(1, std::memory_order_relaxed); u < units;
             u = nextUnit.fetch_add(1, std::memory_order_relaxed)) {
            const int64_t firstTile = u * tilesPerUnit;
            const int64_t unitTiles = std::min(tilesPerUnit, tiles - firstTile);
            for (int64_t t = 0; t < unitTiles; ++t) {
                const int64_t c0 = (firstTile + t) * kCols;
                PackedBlock* dst = packed.get() + t * blocks;
                if (fastPacking && c0 + kCols <= N)
                    packTileAvx2(type, weights, rowBytes, blocks, c0, dst);
                else
                    packTile(type, weights, rowBytes, N, blocks, c0, dst);
            }
            for (int64_t r0 = 0; r0 < n; r0 += kRows) {
                const int R = static_cast<int>(std::min<int64_t>(kRows, n - r0));
                for (int64_t t = 0; t < unitTiles; ++t) {
                    const int64_t c0 = (firstTile + t) * kCols;
                    const int64_t cols = std::min<int64_t>(kCols, N - c0);
                    runTile(path, pairs, a, r0, R, packed.get() + t * blocks, blocks, tile);
                    for (int r = 0; r < R; ++r) {
                        float* out = y + (r0 + r) * N + c0;
                        for (int64_t c = 0; c < cols; ++c) {
                            const float v = tile[r][c] + (bias ? bias[c0 + c] : 0.0f);
                            out[c] = output.accumulate ? out[c] + v : v;
                        }
                        if (output.gelu)
                            kernels::gelu(out, cols);
                    }
                }
            }
        }
    });
}

// ---- A few rows, weights read in place ----

// The 32 signed values of a stored block, as bytes.
KELVO_AVX2 inline __m256i blockValuesAvx2(GgmlType type, const uint8_t* block) {
    if (type == GgmlType::Q8_0)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2));
    if (type == GgmlType::Q5_0)
        return q5avx2::weights(block);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2)); // q4_0
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m256i q =
        _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(packed, 4), low4), _mm_and_si128(packed, low4));
    return _mm256_sub_epi8(q, _mm256_set1_epi8(8));
}

KELVO_AVX2 inline float horizontalSum(__m256 v) {
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}

constexpr int kFewRows = 8;

// sums[r] = Σ_blocks (Σ_k a·w) · (weight scale · activation scale) for one weight row and rows
// 0…n-1 (n ≤ kFewRows): the sign trick (|w| times a·sign(w)) gives 16-bit pair sums, widened at
// once, so every activation level up to ±127 is exact; lanes hold partial sums until the end.
KELVO_AVX2 void fewRowsAvx2(GgmlType type, const uint8_t* row, int64_t blocks, const QuantizedRows& a, int n,
                            float* sums) {
    const size_t blockBytes = ggml::blockBytes(type);
    const __m256i ones = _mm256_set1_epi16(1);
    __m256 acc[kFewRows];
    for (int r = 0; r < n; ++r)
        acc[r] = _mm256_setzero_ps();
    for (int64_t b = 0; b < blocks; ++b) {
        const uint8_t* block = row + static_cast<size_t>(b) * blockBytes;
        const __m256i w = blockValuesAvx2(type, block);
        const __m256i magnitude = _mm256_abs_epi8(w);
        uint16_t h;
        std::memcpy(&h, block, 2);
        const float ws = _cvtsh_ss(h);
        for (int r = 0; r < n; ++r) {
            const __m256i act = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.qAt(r, b * kBlock)));
            const __m256i sum =
                _mm256_madd_epi16(_mm256_maddubs_epi16(magnitude, _mm256_sign_epi8(act, w)), ones);
            acc[r] = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), _mm256_set1_ps(ws * a.scaleAt(r, b)), acc[r]);
        }
    }
    for (int r = 0; r < n; ++r)
        sums[r] = horizontalSum(acc[r]);
}

void fewRowsPortable(GgmlType type, const uint8_t* row, int64_t blocks, const QuantizedRows& a, int n,
                     float* sums) {
    const size_t blockBytes = ggml::blockBytes(type);
    int8_t values[kBlock];
    for (int r = 0; r < n; ++r)
        sums[r] = 0.0f;
    for (int64_t b = 0; b < blocks; ++b) {
        const float ws = decodeBlock(type, row + static_cast<size_t>(b) * blockBytes, values);
        for (int r = 0; r < n; ++r) {
            const int8_t* q = a.qAt(r, b * kBlock);
            int32_t sum = 0;
            for (int k = 0; k < kBlock; ++k)
                sum += static_cast<int32_t>(q[k]) * values[k];
            sums[r] = std::fma(static_cast<float>(sum), ws * a.scaleAt(r, b), sums[r]);
        }
    }
}

} // namespace

bool supports(GgmlType type) {
    return type == GgmlType::Q8_0 || type == GgmlType::Q5_0 || type == GgmlType::Q4_0;
}

float activationLevels(GgmlType type, CpuFeatures::Path path) {
    const bool pairSums16 = path == Path::Avx2 || path == Path::Avx512;
    return type == GgmlType::Q8_0 && pairSums16 ? 63.0f : 127.0f;
}

float activationLevels(GgmlType type) {
    return activationLevels(type, CpuFeatures::integerPath());
}

void multiply(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K, const float* x,
              int64_t n, float* y, const float* bias, Output output, ThreadPool& pool) {
    const Path path = CpuFeatures::integerPath();
    run(path, activationLevels(type, path), type, weights, rowBytes, N, K, x, n, y, bias, output, pool);
}

void multiply(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K, const float* x,
              int64_t n, float* y, const float* bias, ThreadPool& pool) {
    multiply(type, weights, rowBytes, N, K, x, n, y, bias, Output{}, pool);
}

void multiplyFewRows(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K,
                     const float* x, int64_t n, float* y, const float* bias, Output output,
                     ThreadPool& pool) {
    if (!supports(type))
        throw std::invalid_argument("qgemm: no 8-bit product for " + std::string(ggml::typeName(type)));
    if (K % kBlock != 0)
        throw std::invalid_argument("qgemm: rows of " + std::to_string(K) + " values are not whole blocks");
    if (n <= 0 || N <= 0)
        return;
    if (n > kFewRows) {
        multiply(type, weights, rowBytes, N, K, x, n, y, bias, output, pool);
        return;
    }
    const Path path = CpuFeatures::integerPath();
    const float levels = activationLevels(type, path);
    // Signed activations whatever the path: the sign trick needs no offset.
    const Path quantizing = path == Path::Portable ? Path::Portable : Path::Avx2;
    QuantizedRows a;
    quantizeRows(x, n, K, levels, quantizing, a, pool);
    const int64_t blocks = K / kBlock;
    pool.parallelFor(
        N,
        [&](int64_t begin, int64_t end) {
            float sums[kFewRows];
            for (int64_t o = begin; o < end; ++o) {
                const uint8_t* row = weights + static_cast<size_t>(o) * rowBytes;
                if (path == Path::Portable)
                    fewRowsPortable(type, row, blocks, a, static_cast<int>(n), sums);
                else
                    fewRowsAvx2(type, row, blocks, a, static_cast<int>(n), sums);
                for (int64_t r = 0; r < n; ++r) {
                    const float v = sums[r] + (bias ? bias[o] : 0.0f);
                    float& out = y[r * N + o];
                    out = output.accumulate ? out + v : v;
                }
            }
            if (output.gelu)
                for (int64_t r = 0; r < n; ++r)
                    kernels::gelu(y + r * N + begin, end - begin);
        },
        64);
}

void multiplyReference(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K,
                       const float* x, int64_t n, float* y, const float* bias, float levels) {
    run(Path::Portable, levels, type, weights, rowBytes, N, K, x, n, y, bias, Output{}, ThreadPool::shared());
}

} // namespace kelvo::qgemm
