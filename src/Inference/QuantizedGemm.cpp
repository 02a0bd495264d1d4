#include "Inference/QuantizedGemm.h"

#include "Inference/CpuFeatures.h"
#include "Inference/Half.h"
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

constexpr int64_t kBlock = 32;
constexpr int kGroup = 8;     // output columns per packed group
constexpr int kTileCols = 16; // two groups per kernel call
constexpr int kTileRows = 4;

// Activations of a batch, quantised per row in blocks of 32: signed values and one scale per block.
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

// The same rounding as quantizeBlock (nearest, ties to even), eight values at a time.
KELVO_AVX2 void quantizeBlockAvx2(const float* src, float levels, float& scale, int8_t* q) {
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
    const __m256i w8 = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(w16a, w16b),
                                                   _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), w8);
}

void quantizeRows(const float* x, int64_t n, int64_t K, float levels, QuantizedRows& a, ThreadPool& pool) {
    a.rows = n;
    a.cols = K;
    a.q.resize(static_cast<size_t>(n * K));
    a.scale.resize(static_cast<size_t>(n * (K / kBlock)));
    const bool avx = CpuFeatures::useAvx2();
    pool.parallelFor(
        n,
        [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r)
                for (int64_t b = 0; b < K / kBlock; ++b) {
                    const int64_t at = r * K + b * kBlock;
                    float& scale = a.scale[static_cast<size_t>(r * (K / kBlock) + b)];
                    if (avx)
                        quantizeBlockAvx2(x + at, levels, scale, a.q.data() + at);
                    else
                        quantizeBlock(x + at, levels, scale, a.q.data() + at);
                }
        },
        4);
}

// One block of 32 weights for each of 8 output columns: their scales, and the values as int8 laid
// out for the kernel: 8 vectors of 32 bytes, vector j holding weights 4j…4j+3 of columns 0…7; and
// their magnitudes in the same layout (the unsigned operand of the byte products; -128 gives 128).
struct alignas(32) PackedBlock {
    float scale[kGroup];
    int8_t q[kGroup * kBlock];
    uint8_t magnitude[kGroup * kBlock];
};

void setMagnitudes(PackedBlock& p) {
    for (int i = 0; i < kGroup * kBlock; ++i)
        p.magnitude[i] = static_cast<uint8_t>(std::abs(static_cast<int>(p.q[i])));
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

// Packs columns [c0, c0 + 8) (those < N; the rest zero) over all blocks.
void packGroup(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t blocks, int64_t c0,
               PackedBlock* out) {
    const size_t blockBytes = ggml::blockBytes(type);
    int8_t values[kBlock];
    for (int64_t b = 0; b < blocks; ++b) {
        PackedBlock& p = out[b];
        for (int c = 0; c < kGroup; ++c) {
            if (c0 + c >= N) {
                p.scale[c] = 0.0f;
                for (int j = 0; j < kBlock / 4; ++j)
                    std::memset(p.q + j * 32 + c * 4, 0, 4);
                continue;
            }
            p.scale[c] =
                decodeBlock(type, weights + static_cast<size_t>(c0 + c) * rowBytes + b * blockBytes, values);
            for (int j = 0; j < kBlock / 4; ++j)
                std::memcpy(p.q + j * 32 + c * 4, values + 4 * j, 4);
        }
        setMagnitudes(p);
    }
}

// packGroup for q8_0 weights of 8 full columns: each block's 8 rows of 8 four-byte chunks are
// transposed in registers, and the scales converted with F16C.
KELVO_AVX2 void packGroupQ8Avx2(const uint8_t* weights, size_t rowBytes, int64_t blocks, int64_t c0,
                                PackedBlock* out) {
    for (int64_t b = 0; b < blocks; ++b) {
        __m256i r[kGroup];
        alignas(16) uint16_t scales[kGroup];
        for (int c = 0; c < kGroup; ++c) {
            const uint8_t* src = weights + static_cast<size_t>(c0 + c) * rowBytes + b * 34;
            std::memcpy(&scales[c], src, 2);
            r[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2));
        }
        _mm256_store_ps(out[b].scale,
                        _mm256_cvtph_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(scales))));
        // 8×8 transpose of 32-bit elements: row c, element j → vector j, element c.
        const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
        const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
        const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
        const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
        const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
        const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
        const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
        const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
        const __m256i v[kGroup] = {
            _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
            _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
            _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
            _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
        for (int j = 0; j < kGroup; ++j) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(out[b].q + j * 32), v[j]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(out[b].magnitude + j * 32), _mm256_abs_epi8(v[j]));
        }
    }
}

// How many 4-value steps of byte-pair sums the kernel adds in int16 before widening to int32 (the
// widening costs as much as the products on some CPUs), and the activation levels that keep those
// sums in range: q5_0/q4_0 weights have |w| ≤ 16, so a whole block of 8 steps with 8-bit activations
// stays below 8 · 2 · 127 · 16 = 32512; q8_0 weights (|w| ≤ 128) get activations of ±63, and two
// steps stay below 2 · 2 · 63 · 128 = 32256.
int stepsPerWidening(GgmlType type) {
    return type == GgmlType::Q8_0 ? 2 : 8;
}

int32_t loadInt32(const void* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Adds one block's integer sums, scaled by weight scale · activation scale, to tile rows r0…r0+R-1.
template <int R>
KELVO_AVX2 inline void addBlock(const QuantizedRows& a, int64_t r0, int64_t b, const PackedBlock& g0,
                                const PackedBlock& g1, const __m256i* s0, const __m256i* s1,
                                float (*tile)[kTileCols]) {
    const __m256 ws0 = _mm256_load_ps(g0.scale), ws1 = _mm256_load_ps(g1.scale);
    for (int r = 0; r < R; ++r) {
        const __m256 d = _mm256_set1_ps(a.scaleAt(r0 + r, b));
        _mm256_storeu_ps(tile[r], _mm256_fmadd_ps(_mm256_cvtepi32_ps(s0[r]), _mm256_mul_ps(ws0, d),
                                                  _mm256_loadu_ps(tile[r])));
        _mm256_storeu_ps(tile[r] + 8, _mm256_fmadd_ps(_mm256_cvtepi32_ps(s1[r]), _mm256_mul_ps(ws1, d),
                                                      _mm256_loadu_ps(tile[r] + 8)));
    }
}

// One 4-value step of both column groups: the signed weights and their magnitudes.
struct Step {
    __m256i w0, w1, m0, m1;
};

KELVO_AVX2 inline __m256i loadVector(const void* p) {
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}

KELVO_AVX2 inline Step loadStep(const PackedBlock& g0, const PackedBlock& g1, int j) {
    return {loadVector(g0.q + j * 32), loadVector(g1.q + j * 32), loadVector(g0.magnitude + j * 32),
            loadVector(g1.magnitude + j * 32)};
}

// The byte products of one 4-value step of row r (k = first value) with both column groups: the
// sign trick, |w| (unsigned) times a·sign(w), so one broadcast of the activations serves both.
KELVO_AVX2 inline void stepProducts(const QuantizedRows& a, int64_t r, int64_t k, const Step& w, __m256i& p0,
                                    __m256i& p1) {
    const __m256i act = _mm256_set1_epi32(loadInt32(a.qAt(r, k)));
    p0 = _mm256_maddubs_epi16(w.m0, _mm256_sign_epi8(act, w.w0));
    p1 = _mm256_maddubs_epi16(w.m1, _mm256_sign_epi8(act, w.w1));
}

// tile[r][0..16) = Σ_blocks (Σ_k a·w) · (weight scale · activation scale) for rows r0…r0+R-1 and the
// 16 columns of groups g0, g1, for q8_0 weights (activations ±63): the pair sums of two consecutive
// steps are added in int16, then widened. Rows run innermost per pair of steps so the integer sums of
// all rows stay in registers.
template <int R>
KELVO_AVX2 void kernelPairsAvx2(const QuantizedRows& a, int64_t r0, const PackedBlock* g0,
                                const PackedBlock* g1, int64_t blocks, float (*tile)[kTileCols]) {
    const __m256i ones = _mm256_set1_epi16(1);
    for (int r = 0; r < R; ++r)
        std::fill(tile[r], tile[r] + kTileCols, 0.0f);
    for (int64_t b = 0; b < blocks; ++b) {
        __m256i s0[R], s1[R];
        for (int r = 0; r < R; ++r)
            s0[r] = s1[r] = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (int j = 0; j < kBlock / 4; j += 2) {
            const Step wa = loadStep(g0[b], g1[b], j), wb = loadStep(g0[b], g1[b], j + 1);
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
        addBlock<R>(a, r0, b, g0[b], g1[b], s0, s1, tile);
    }
}

// The same for q5_0/q4_0 weights (activations ±127): a whole block of pair sums is added in int16
// and widened once.
template <int R>
KELVO_AVX2 void kernelBlocksAvx2(const QuantizedRows& a, int64_t r0, const PackedBlock* g0,
                                 const PackedBlock* g1, int64_t blocks, float (*tile)[kTileCols]) {
    const __m256i ones = _mm256_set1_epi16(1);
    for (int r = 0; r < R; ++r)
        std::fill(tile[r], tile[r] + kTileCols, 0.0f);
    for (int64_t b = 0; b < blocks; ++b) {
        __m256i t0[R], t1[R];
        for (int r = 0; r < R; ++r)
            t0[r] = t1[r] = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int j = 0; j < kBlock / 4; ++j) {
            const Step w = loadStep(g0[b], g1[b], j);
#pragma GCC unroll 4
            for (int r = 0; r < R; ++r) {
                __m256i p0, p1;
                stepProducts(a, r0 + r, b * kBlock + 4 * j, w, p0, p1);
                t0[r] = _mm256_add_epi16(t0[r], p0);
                t1[r] = _mm256_add_epi16(t1[r], p1);
            }
        }
        __m256i s0[R], s1[R];
        for (int r = 0; r < R; ++r) {
            s0[r] = _mm256_madd_epi16(t0[r], ones);
            s1[r] = _mm256_madd_epi16(t1[r], ones);
        }
        addBlock<R>(a, r0, b, g0[b], g1[b], s0, s1, tile);
    }
}

// The same sums in the same order, one value at a time (fused multiply-adds as in the AVX2 path, so
// the results are identical).
void kernelPortable(const QuantizedRows& a, int64_t r0, int R, const PackedBlock* g0, const PackedBlock* g1,
                    int64_t blocks, float (*tile)[kTileCols]) {
    for (int r = 0; r < R; ++r)
        for (int col = 0; col < kTileCols; ++col) {
            const PackedBlock* g = col < kGroup ? g0 : g1;
            const int c = col % kGroup;
            float acc = 0.0f;
            for (int64_t b = 0; b < blocks; ++b) {
                const int8_t* q = a.qAt(r0 + r, b * kBlock);
                int32_t sum = 0;
                for (int k = 0; k < kBlock; ++k)
                    sum += static_cast<int32_t>(q[k]) * g[b].q[(k / 4) * 32 + c * 4 + k % 4];
                acc = std::fma(static_cast<float>(sum), g[b].scale[c] * a.scaleAt(r0 + r, b), acc);
            }
            tile[r][col] = acc;
        }
}

template <int Steps>
KELVO_AVX2 void tileAvx2(const QuantizedRows& a, int64_t r0, int R, const PackedBlock* g0,
                         const PackedBlock* g1, int64_t blocks, float (*tile)[kTileCols]) {
    auto run = [&](auto rows) {
        constexpr int kRows = decltype(rows)::value;
        if constexpr (Steps == 2)
            kernelPairsAvx2<kRows>(a, r0, g0, g1, blocks, tile);
        else
            kernelBlocksAvx2<kRows>(a, r0, g0, g1, blocks, tile);
    };
    switch (R) {
    case 4:
        run(std::integral_constant<int, 4>());
        break;
    case 3:
        run(std::integral_constant<int, 3>());
        break;
    case 2:
        run(std::integral_constant<int, 2>());
        break;
    default:
        run(std::integral_constant<int, 1>());
        break;
    }
}

} // namespace

bool supports(GgmlType type) {
    return type == GgmlType::Q8_0 || type == GgmlType::Q5_0 || type == GgmlType::Q4_0;
}

float activationLevels(GgmlType type) {
    return type == GgmlType::Q8_0 ? 63.0f : 127.0f;
}

void multiply(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K, const float* x,
              int64_t n, float* y, const float* bias, ThreadPool& pool) {
    if (!supports(type))
        throw std::invalid_argument("qgemm: no 8-bit product for " + std::string(ggml::typeName(type)));
    if (K % kBlock != 0)
        throw std::invalid_argument("qgemm: rows of " + std::to_string(K) + " values are not whole blocks");
    if (n <= 0 || N <= 0)
        return;
    QuantizedRows a;
    quantizeRows(x, n, K, activationLevels(type), a, pool);
    const int64_t blocks = K / kBlock;
    const bool avx = CpuFeatures::useAvx2();
    const int steps = stepsPerWidening(type);
    const int64_t tiles = (N + kTileCols - 1) / kTileCols;
    // Each thread takes the next tile of columns as it finishes one, so a thread that gets less of
    // the CPU (other programs on the machine) holds up the others by one tile at most.
    std::atomic<int64_t> nextTile{0};
    pool.parallelFor(std::min<int64_t>(tiles, pool.threadCount()), [&](int64_t, int64_t) {
        std::unique_ptr<PackedBlock[]> packed(new PackedBlock[static_cast<size_t>(2 * blocks)]);
        PackedBlock* g0 = packed.get();
        PackedBlock* g1 = g0 + blocks;
        float tile[kTileRows][kTileCols];
        for (int64_t t = nextTile.fetch_add(1, std::memory_order_relaxed); t < tiles;
             t = nextTile.fetch_add(1, std::memory_order_relaxed)) {
            const int64_t c0 = t * kTileCols;
            const int64_t cols = std::min<int64_t>(kTileCols, N - c0);
            for (int g = 0; g < 2; ++g) {
                const int64_t first = c0 + g * kGroup;
                PackedBlock* dst = g == 0 ? g0 : g1;
                if (avx && type == GgmlType::Q8_0 && first + kGroup <= N)
                    packGroupQ8Avx2(weights, rowBytes, blocks, first, dst);
                else
                    packGroup(type, weights, rowBytes, N, blocks, first, dst);
            }
            for (int64_t r0 = 0; r0 < n; r0 += kTileRows) {
                const int R = static_cast<int>(std::min<int64_t>(kTileRows, n - r0));
                if (!avx)
                    kernelPortable(a, r0, R, g0, g1, blocks, tile);
                else if (steps == 8)
                    tileAvx2<8>(a, r0, R, g0, g1, blocks, tile);
                else
                    tileAvx2<2>(a, r0, R, g0, g1, blocks, tile);
                for (int r = 0; r < R; ++r) {
                    float* out = y + (r0 + r) * N + c0;
                    for (int64_t c = 0; c < cols; ++c)
                        out[c] = tile[r][c] + (bias ? bias[c0 + c] : 0.0f);
                }
            }
        }
    });
}

} // namespace kelvo::qgemm
