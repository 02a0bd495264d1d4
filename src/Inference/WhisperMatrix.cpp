/*
 * Multiplies and expands weight rows straight from their stored encoding. dotRow() chooses a
 * vector kernel by weight type when the CPU features allow it and otherwise converts the row piece
 * by piece; multiply() runs it over ranges of rows on the pool. The toFloat() overloads expand
 * whole rows instead, with the same choice between vector and generic code. The kernels are
 * compiled for AVX2 through target attributes, so they may only be reached behind the CpuFeatures
 * checks. The matrix holds a pointer to the weights, not a copy, so that memory must outlive it.
 */
#include "Inference/WhisperMatrix.h"

#include "Inference/CpuFeatures.h"
#include "Inference/Dequantize.h"
#include "Inference/Half.h"
#include "Inference/TensorInfo.h"
#include "Inference/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kelvo {

namespace {

// Portable dot product: convert the row piecewise with the container's own conversion, then multiply.
float dotPortable(GgmlType type, const uint8_t* row, const float* x, int64_t n) {
    constexpr int64_t piece = 256; // a multiple of the block size
    float buffer[piece];
    float sum = 0.0f;
    for (int64_t i = 0; i < n; i += piece) {
        // Each piece starts on a block boundary, which makes rowBytes(type, i) its byte offset.
        // The last piece may be shorter, but in a quantised row it is still whole blocks.
        const int64_t k = std::min(piece, n - i);
        ggml::toFloat(type, row + ggml::rowBytes(type, i), buffer, k);
        for (int64_t j = 0; j < k; ++j)
            sum += buffer[j] * x[i + j];
    }
    return sum;
}

// Adds the eight lanes by folding: the upper four onto the lower four, then two onto two, then one
// onto one.
__attribute__((target("avx2,fma"))) float horizontalSum(__m256 v) {
    const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
    return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

// Reads one half-precision value from a possibly unaligned address. Besides block scales, dotF16
// uses it for the plain weights of its tail.
float scaleAt(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return half::toFloat(h);
}

// The block scale through F16C, inline in the vector loops.
__attribute__((target("avx2,fma,f16c"))) inline float scaleF16c(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return _cvtsh_ss(h);
}

// Σ q[j]·x[j] over 32 signed 8-bit weights.
__attribute__((target("avx2,fma"))) __m256 blockProduct(__m256i q, const float* x) {
    // Widening takes only the low eight bytes of a register, hence the shifts by 8 to reach the
    // upper halves. The result stays as eight partial sums, so callers can scale and accumulate
    // blocks and add the lanes just once per row.
    const __m128i lo = _mm256_castsi256_si128(q);
    const __m128i hi = _mm256_extracti128_si256(q, 1);
    __m256 acc = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo)), _mm256_loadu_ps(x));
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8))),
                          _mm256_loadu_ps(x + 8), acc);
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi)), _mm256_loadu_ps(x + 16), acc);
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8))),
                          _mm256_loadu_ps(x + 24), acc);
    return acc;
}

// A block is 34 bytes: a half-precision scale, then 32 signed bytes. The scale is common to the
// block, so it can be applied to the partial sums instead of to each weight. Weights beyond the
// last whole block would be ignored; the constructor rules such widths out.
__attribute__((target("avx2,fma,f16c"))) float dotQ8_0(const uint8_t* row, const float* x, int64_t n) {
    __m256 acc = _mm256_setzero_ps();
    for (int64_t b = 0; b < n / 32; ++b, row += 34, x += 32) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 2));
        acc = _mm256_fmadd_ps(_mm256_set1_ps(scaleF16c(row)), blockProduct(q, x), acc);
    }
    return horizontalSum(acc);
}

// The 32 fifth bits of a q5_0 block as bytes: byte j is 0x10 when bit j is set, else 0.
__attribute__((target("avx2,fma"))) __m256i fifthBits(uint32_t bits) {
    // Byte j takes byte j/8 of the word, then keeps only bit j%8.
    const __m256i spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                             2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    // Bytes 0 to 7 of this mask, in memory order, are 0x01, 0x02 … 0x80, one bit per position. If
    // only bit 8 of the word is set, byte 8 receives 0x01, matches its mask and becomes 0x10,
    // while the other bytes become 0.
    const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
    return _mm256_and_si256(set, _mm256_set1_epi8(0x10));
}

// The 32 signed weights of a q5_0 block (stored 4 low bits, fifth bits apart), as bytes.
__attribute__((target("avx2,fma"))) inline __m256i q5Weights(const uint8_t* block) {
    uint32_t bits;
    std::memcpy(&bits, block + 2, 4);
    const __m128i packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 6));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(packed, low4);                    // weights 0…15
    // There is no 8-bit shift, so 16-bit lanes are shifted and the mask removes the bits that came
    // in from the neighbouring byte.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(packed, 4), low4); // weights 16…31
    const __m256i q = _mm256_or_si256(_mm256_set_m128i(hi, lo), fifthBits(bits));
    // The five bits give 0…31, stored with an offset of 16. Low bits of 3 with the fifth bit set
    // make 19, so the weight is 3; with it clear the weight is −13.
    return _mm256_sub_epi8(q, _mm256_set1_epi8(16));
}

// 32 signed bytes times a scale, as 32 floats.
__attribute__((target("avx2,fma"))) inline void storeScaled(__m256i q, float scale, float* dst) {
    const __m256 d = _mm256_set1_ps(scale);
    const __m128i lo = _mm256_castsi256_si128(q);
    const __m128i hi = _mm256_extracti128_si256(q, 1);
    _mm256_storeu_ps(dst, _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo))));
    _mm256_storeu_ps(dst + 8,
                     _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)))));
    _mm256_storeu_ps(dst + 16, _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi))));
    _mm256_storeu_ps(dst + 24,
                     _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)))));
}

// A block is 22 bytes: 2 of scale, 4 of fifth bits and 16 of packed low bits.
__attribute__((target("avx2,fma,f16c"))) float dotQ5_0(const uint8_t* row, const float* x, int64_t n) {
    __m256 acc = _mm256_setzero_ps();
    for (int64_t b = 0; b < n / 32; ++b, row += 22, x += 32)
        acc = _mm256_fmadd_ps(_mm256_set1_ps(scaleF16c(row)), blockProduct(q5Weights(row), x), acc);
    return horizontalSum(acc);
}

// Takes a count of blocks, not rows: consecutive rows are expanded as one run, which relies on
// rows being whole blocks with no gap between them.
__attribute__((target("avx2,fma,f16c"))) void expandQ5_0(const uint8_t* src, float* dst, int64_t blocks) {
    for (int64_t b = 0; b < blocks; ++b, src += 22, dst += 32)
        storeScaled(q5Weights(src), scaleF16c(src), dst);
}

__attribute__((target("avx2,fma,f16c"))) void expandQ8_0(const uint8_t* src, float* dst, int64_t blocks) {
    for (int64_t b = 0; b < blocks; ++b, src += 34, dst += 32)
        storeScaled(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2)), scaleF16c(src), dst);
}

// Two accumulators form independent chains, so one multiply-add need not wait for the one before
// it. With n = 20 the loop covers 16 weights and the scalar tail the other 4.
__attribute__((target("avx2,fma,f16c"))) float dotF16(const uint8_t* row, const float* x, int64_t n) {
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 w0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i)));
        const __m256 w1 =
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * i + 16)));
        acc0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + i + 8), acc1);
    }
    float sum = horizontalSum(_mm256_add_ps(acc0, acc1));
    for (; i < n; ++i)
        sum += scaleAt(row + 2 * i) * x[i];
    return sum;
}

__attribute__((target("avx2,fma"))) float dotF32(const uint8_t* row, const float* x, int64_t n) {
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    int64_t i = 0;
    const auto* w = reinterpret_cast<const float*>(row); // unaligned loads only
    for (; i + 16 <= n; i += 16) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(w + i), _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + i + 8), _mm256_loadu_ps(x + i + 8), acc1);
    }
    float sum = horizontalSum(_mm256_add_ps(acc0, acc1));
    for (; i < n; ++i) {
        // The row may not be aligned for float, so the tail copies the bytes rather than
        // dereferencing `w`.
        float v;
        std::memcpy(&v, row + 4 * i, 4);
        sum += v * x[i];
    }
    return sum;
}

} // namespace

WhisperMatrix::WhisperMatrix(GgmlType type, const uint8_t* data, int64_t rows, int64_t cols)
    : type_(type), data_(data), rows_(rows), cols_(cols), rowBytes_(ggml::rowBytes(type, cols)) {
    // A quantised row must be whole blocks: 1280 columns are accepted, 1290 are refused. The
    // kernels and the row offsets depend on this.
    if (rows <= 0 || cols <= 0 || (ggml::isQuantized(type) && cols % ggml::kBlockSize != 0))
        throw std::invalid_argument("WhisperMatrix: unusable shape " + std::to_string(rows) + " × " +
                                    std::to_string(cols) + " for " + std::string(ggml::typeName(type)));
}

// A tensor that is not 2-D is passed on as 0 × 0, which the other constructor rejects with its
// exception.
WhisperMatrix::WhisperMatrix(const TensorInfo& info)
    : WhisperMatrix(info.type, info.data, info.shape.size() == 2 ? info.shape[0] : 0,
                    info.shape.size() == 2 ? info.shape[1] : 0) {}

// `dst` is the start of the whole matrix, not of the range: with 1280 columns, row 64 is written
// at dst + 81,920. Callers that convert a part must still pass the base of a full-size buffer.
void WhisperMatrix::toFloat(float* dst, int64_t rowBegin, int64_t rowEnd) const {
    const uint8_t* src = data_ + static_cast<size_t>(rowBegin) * rowBytes_;
    float* out = dst + rowBegin * cols_;
    const int64_t n = (rowEnd - rowBegin) * cols_;
    if (CpuFeatures::useAvx2() && CpuFeatures::useF16c()) {
        if (type_ == GgmlType::Q5_0) {
            expandQ5_0(src, out, n / ggml::kBlockSize);
            return;
        }
        if (type_ == GgmlType::Q8_0) {
            expandQ8_0(src, out, n / ggml::kBlockSize);
            return;
        }
    }
    ggml::toFloat(type_, src, out, n);
}

// Unlike the range overload, this writes at `dst` itself, whatever the row number.
void WhisperMatrix::rowToFloat(int64_t row, float* dst) const {
    ggml::toFloat(type_, data_ + static_cast<size_t>(row) * rowBytes_, dst, cols_);
}

// Every range writes at its own offset from the shared `dst`, so the threads never touch the same
// output.
void WhisperMatrix::toFloat(float* dst, ThreadPool& pool) const {
    pool.parallelFor(
        rows_, [&](int64_t begin, int64_t end) { toFloat(dst, begin, end); }, 64);
}

float WhisperMatrix::dotRow(int64_t row, const float* x) const {
    const uint8_t* w = data_ + static_cast<size_t>(row) * rowBytes_;
    if (CpuFeatures::useAvx2() && CpuFeatures::useF16c()) {
        switch (type_) {
        case GgmlType::Q8_0:
            return dotQ8_0(w, x, cols_);
        case GgmlType::Q5_0:
            return dotQ5_0(w, x, cols_);
        case GgmlType::F16:
            return dotF16(w, x, cols_);
        case GgmlType::F32:
            return dotF32(w, x, cols_);
        // Types without a kernel leave the switch and use the portable path below.
        default:
            break;
        }
    }
    return dotPortable(type_, w, x, cols_);
}

// Each thread fills its own output columns, so no locking is needed. With 1280 rows and n = 2,
// weight row 5 produces y[5] and y[1285].
void WhisperMatrix::multiply(const float* x, int64_t n, const float* bias, float* y, ThreadPool& pool) const {
    pool.parallelFor(
        rows_,
        [&](int64_t begin, int64_t end) {
            // Weight rows form the outer loop so that one row serves all n activation rows while
            // it is still in cache.
            for (int64_t r = begin; r < end; ++r) {
                const float b = bias ? bias[r] : 0.0f;
                for (int64_t i = 0; i < n; ++i)
                    y[i * rows_ + r] = dotRow(r, x + i * cols_) + b;
            }
        },
        16);
}

} // namespace kelvo
