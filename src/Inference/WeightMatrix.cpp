/*
 * Multiplies batches of activation rows by a weight matrix that stays in its stored element type,
 * picking a route by batch size and type. Small batches go to multiplyDirect, which takes dot
 * products row by row; larger ones go to matmul::linear for aligned f32, to qgemm for the block
 * types it supports, or through float panels filled by toFloat and multiplied by gemm. The
 * factories either copy or quantise into a shared buffer or point at bytes held elsewhere, and the
 * products read both through m_data. Loops over weight rows are split on the shared ThreadPool,
 * each range writing its own output columns.
 */
#include "Inference/WeightMatrix.h"

#include "Inference/CpuFeatures.h"
#include "Inference/Dequantize.h"
#include "Inference/Half.h"
#include "Inference/Kernels.h"
#include "Inference/MatMul.h"
#include "Inference/Q5Avx2.h"
#include "Inference/QuantizedGemm.h"
#include "Inference/ThreadPool.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace kelvo {

namespace {

// Batches of at most this many rows use the direct dot products.
constexpr int64_t kFewRows = 4;
// Float32 values per expanded panel (≈ 4 MB): big enough for efficient sgemm calls, small enough
// to stay in cache-friendly sizes and keep memory flat.
constexpr int64_t kPanelValues = int64_t{1} << 20;

// Compiles single functions for these instruction sets while the rest of the file keeps the
// build's baseline, so a caller has to check CpuFeatures before entering one.
#define KELVO_AVX2 __attribute__((target("avx2,fma,f16c")))

// Process-wide switch read by multiply(). It guards no other data, so relaxed loads and stores are
// enough.
std::atomic<bool> g_floatProducts{false};

// The two bytes are copied out because a scale can sit at an odd address, where reading a uint16_t
// directly would be undefined.
float halfAt(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return half::toFloat(h);
}

// Loads exactly eight bytes, so the last group of a block does not read past its end, and
// sign-extends them before converting.
KELVO_AVX2 inline __m256 int8x8ToFloat(const int8_t* q) {
    return _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q))));
}

// Each block is 34 bytes: a half-float scale, then 32 signed bytes. A weight is scale × byte, so
// scale 0.5 and byte −6 give −3. n must be a multiple of 32, since n / 32 drops any remainder.
KELVO_AVX2 void q8ToFloatAvx2(const uint8_t* src, float* dst, int64_t n) {
    for (int64_t b = 0; b < n / 32; ++b, src += 34, dst += 32) {
        const __m256 d = _mm256_set1_ps(halfAt(src));
        const auto* q = reinterpret_cast<const int8_t*>(src + 2);
        for (int j = 0; j < 32; j += 8)
            _mm256_storeu_ps(dst + j, _mm256_mul_ps(d, int8x8ToFloat(q + j)));
    }
}

// Sums the 32 products of a block first and applies the scale once to that sum, which saves a
// multiplication per weight. acc carries eight partial sums across blocks and is folded to one
// value at the end.
KELVO_AVX2 float q8DotAvx2(const uint8_t* src, const float* x, int64_t n) {
    __m256 acc = _mm256_setzero_ps();
    for (int64_t b = 0; b < n / 32; ++b, src += 34, x += 32) {
        const auto* q = reinterpret_cast<const int8_t*>(src + 2);
        __m256 s = _mm256_mul_ps(int8x8ToFloat(q), _mm256_loadu_ps(x));
        s = _mm256_fmadd_ps(int8x8ToFloat(q + 8), _mm256_loadu_ps(x + 8), s);
        s = _mm256_fmadd_ps(int8x8ToFloat(q + 16), _mm256_loadu_ps(x + 16), s);
        s = _mm256_fmadd_ps(int8x8ToFloat(q + 24), _mm256_loadu_ps(x + 24), s);
        acc = _mm256_fmadd_ps(_mm256_set1_ps(halfAt(src)), s, acc);
    }
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}

// Σ q[j]·x[j] over 32 signed 8-bit weights, as 8 partial sums.
KELVO_AVX2 inline __m256 blockProduct(__m256i q, const float* x) {
    // The widening instruction reads just the low eight bytes of its 128-bit input, so each half
    // is used once as it is and once shifted down by eight bytes to reach its upper weights.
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

// Folds eight lanes to four, two and one. Lanes 1 to 8 become 6, 8, 10, 12, then 16 and 20, then
// 36.
KELVO_AVX2 inline float horizontalSum(__m256 v) {
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}

// The block scale through F16C, inline in the vector loops.
KELVO_AVX2 inline float halfAtF16c(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return _cvtsh_ss(h);
}

// Blocks take 22 bytes here, with the scale in the first two. q5avx2::weights receives the block
// start, scale included, and returns the 32 weights as signed bytes, which are widened in four
// groups of eight.
KELVO_AVX2 void q5ToFloatAvx2(const uint8_t* src, float* dst, int64_t n) {
    for (int64_t b = 0; b < n / 32; ++b, src += 22, dst += 32) {
        const __m256 d = _mm256_set1_ps(halfAtF16c(src));
        const __m256i q = q5avx2::weights(src);
        const __m128i lo = _mm256_castsi256_si128(q);
        const __m128i hi = _mm256_extracti128_si256(q, 1);
        _mm256_storeu_ps(dst, _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(lo))));
        _mm256_storeu_ps(dst + 8,
                         _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(lo, 8)))));
        _mm256_storeu_ps(dst + 16, _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(hi))));
        _mm256_storeu_ps(dst + 24,
                         _mm256_mul_ps(d, _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(_mm_srli_si128(hi, 8)))));
    }
}

// Same scheme as the q8_0 dot product: the scale multiplies the block's partial sums, not the
// single weights. The lanes are added together once, after the last block.
KELVO_AVX2 float q5DotAvx2(const uint8_t* src, const float* x, int64_t n) {
    __m256 acc = _mm256_setzero_ps();
    for (int64_t b = 0; b < n / 32; ++b, src += 22, x += 32)
        acc = _mm256_fmadd_ps(_mm256_set1_ps(halfAtF16c(src)), blockProduct(q5avx2::weights(src), x), acc);
    return horizontalSum(acc);
}

// Two accumulators keep consecutive FMAs independent, so one need not wait for the other's result.
// Offsets into src are doubled because a half takes two bytes. Any length works: n = 20 takes one
// vector pass of 16 and four scalar steps.
KELVO_AVX2 float f16DotAvx2(const uint8_t* src, const float* x, int64_t n) {
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256 w0 = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i)));
        const __m256 w1 =
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i + 16)));
        acc0 = _mm256_fmadd_ps(w0, _mm256_loadu_ps(x + i), acc0);
        acc1 = _mm256_fmadd_ps(w1, _mm256_loadu_ps(x + i + 8), acc1);
    }
    float sum = horizontalSum(_mm256_add_ps(acc0, acc1));
    for (; i < n; ++i)
        sum += halfAtF16c(src + 2 * i) * x[i];
    return sum;
}

// Used for q8_0 when AVX2 is off. It adds the products in a different order from the vector
// version, so the two can differ in the last bits.
float q8DotPortable(const uint8_t* src, const float* x, int64_t n) {
    float acc = 0.0f;
    for (int64_t b = 0; b < n / 32; ++b, src += 34, x += 32) {
        const auto* q = reinterpret_cast<const int8_t*>(src + 2);
        float s = 0.0f;
        for (int j = 0; j < 32; ++j)
            s += static_cast<float>(q[j]) * x[j];
        acc += halfAt(src) * s;
    }
    return acc;
}

// The q5_0 kernel also converts its scales with F16C, hence the second check. Everything without a
// matching kernel falls back to ggml::toFloat.
void rowToFloat(GgmlType type, const uint8_t* src, float* dst, int64_t n) {
    if (type == GgmlType::Q8_0 && CpuFeatures::useAvx2())
        q8ToFloatAvx2(src, dst, n);
    else if (type == GgmlType::Q5_0 && CpuFeatures::useAvx2() && CpuFeatures::useF16c())
        q5ToFloatAvx2(src, dst, n);
    else
        ggml::toFloat(type, src, dst, n);
}

} // namespace

WeightMatrix WeightMatrix::fromFloat(Tensor weight) {
    if (weight.rank() != 2)
        throw std::invalid_argument("WeightMatrix: weight must be 2-D, got " +
                                    Tensor::shapeText(weight.shape()));
    WeightMatrix m;
    m.m_type = GgmlType::F32;
    m.m_rows = weight.dim(0);
    m.m_cols = weight.dim(1);
    // Copies of the matrix share this buffer through the shared_ptr, so the raw m_data pointer
    // stays valid as long as one of them lives.
    m.m_owned = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(weight.size()) * 4);
    std::memcpy(m.m_owned->data(), weight.data(), m.m_owned->size());
    m.m_data = m.m_owned->data();
    return m;
}

WeightMatrix WeightMatrix::view(const TensorInfo& info) {
    if (info.shape.size() != 2)
        throw std::invalid_argument("WeightMatrix: tensor '" + info.name + "' is not 2-D");
    // The kernels address a row as a run of whole blocks, so a q8_0 row of 40 values would have
    // its last 8 ignored.
    if (ggml::isQuantized(info.type) && info.shape[1] % ggml::kBlockSize != 0)
        throw std::invalid_argument("WeightMatrix: rows of tensor '" + info.name + "' are not whole blocks");
    WeightMatrix m;
    m.m_type = info.type;
    m.m_rows = info.shape[0];
    m.m_cols = info.shape[1];
    m.m_data = info.data;
    return m;
}

WeightMatrix WeightMatrix::quantizeQ8_0(const float* weight, int64_t out, int64_t in) {
    if (in % ggml::kBlockSize != 0)
        throw std::invalid_argument("WeightMatrix: rows of " + std::to_string(in) +
                                    " values cannot be stored in blocks of 32");
    WeightMatrix m;
    m.m_type = GgmlType::Q8_0;
    m.m_rows = out;
    m.m_cols = in;
    // bytes() is computed from the type, rows and columns, so those three have to be set before
    // the buffer is allocated.
    m.m_owned = std::make_shared<std::vector<uint8_t>>(m.bytes());
    m.m_data = m.m_owned->data();
    // Row r is written to its own slice starting at r × rowBytes(), so ranges never touch the same
    // bytes and need no lock.
    ThreadPool::shared().parallelFor(out, [&](int64_t b, int64_t e) {
        for (int64_t r = b; r < e; ++r)
            ggml::quantizeQ8_0(weight + r * in, m.m_owned->data() + static_cast<size_t>(r) * m.rowBytes(),
                               in);
    });
    return m;
}

bool WeightMatrix::floatsAligned() const {
    return m_type == GgmlType::F32 && reinterpret_cast<std::uintptr_t>(m_data) % alignof(float) == 0;
}

void WeightMatrix::toFloat(int64_t first, int64_t count, float* dst) const {
    for (int64_t r = 0; r < count; ++r)
        rowToFloat(m_type, rowData(first + r), dst + r * m_cols, m_cols);
}

// Walks the weight rows on the outside and the n inputs on the inside, so a row that needs
// conversion is converted once and reused for the whole batch. With n ≤ 0 or no rows, y is left
// untouched.
void WeightMatrix::multiplyDirect(const float* x, int64_t n, float* y, const float* bias) const {
    if (n <= 0 || m_rows == 0)
        return;
    // Types with a dot product on the stored blocks; the others convert each row first.
    const bool avx = CpuFeatures::useAvx2();
    // The q5_0 and f16 kernels mix AVX2 and F16C instructions, so F16C counts only together with
    // AVX2.
    const bool f16c = avx && CpuFeatures::useF16c();
    // f32 weights sit at any byte offset of a model file (the ggml format packs tensors without
    // padding): the AVX2 dot product loads them unaligned, the portable one reads whole floats and
    // takes a copied row unless they are aligned.
    const bool direct = (m_type == GgmlType::F32 && (avx || floatsAligned())) || m_type == GgmlType::Q8_0 ||
                        (f16c && (m_type == GgmlType::Q5_0 || m_type == GgmlType::F16));
    // With a minimum chunk of 64, a matrix of up to 64 rows runs entirely on the calling thread.
    ThreadPool::shared().parallelFor(
        m_rows,
        [&](int64_t b, int64_t e) {
            // Scratch row local to the range, so concurrent ranges do not overwrite each other's
            // converted weights.
            std::vector<float> row;
            if (!direct)
                row.resize(static_cast<size_t>(m_cols));
            for (int64_t o = b; o < e; ++o) {
                const uint8_t* w = rowData(o);
                if (!direct)
                    rowToFloat(m_type, w, row.data(), m_cols);
                for (int64_t i = 0; i < n; ++i) {
                    const float* xi = x + i * m_cols;
                    float s;
                    if (!direct)
                        s = kernels::dot(row.data(), xi, m_cols);
                    else if (m_type == GgmlType::F32)
                        s = kernels::dot(reinterpret_cast<const float*>(w), xi, m_cols);
                    else if (m_type == GgmlType::Q8_0)
                        s = avx ? q8DotAvx2(w, xi, m_cols) : q8DotPortable(w, xi, m_cols);
                    else if (m_type == GgmlType::Q5_0)
                        s = q5DotAvx2(w, xi, m_cols);
                    else
                        s = f16DotAvx2(w, xi, m_cols);
                    // Weight row o fills column o of the output. With 3 weight rows, input 1 and o
                    // = 2 land in y[5].
                    y[i * m_rows + o] = s + (bias ? bias[o] : 0.0f);
                }
            }
        },
        64);
}

void WeightMatrix::multiply(const float* x, int64_t n, float* y, const float* bias) const {
    if (n <= 0 || m_rows == 0)
        return;
    if (n <= kFewRows) {
        multiplyDirect(x, n, y, bias);
        return;
    }
    if (m_type == GgmlType::F32 && floatsAligned()) {
        matmul::linear(x, n, m_cols, reinterpret_cast<const float*>(m_data), bias, m_rows, y);
        return;
    }
    // Unaligned f32 weights go through the float panels below, which copy them.
    if (qgemm::supports(m_type) && !floatProductsForced()) {
        qgemm::multiply(m_type, m_data, rowBytes(), m_rows, m_cols, x, n, y, bias);
        return;
    }
    const int64_t panelRows = std::clamp<int64_t>(kPanelValues / std::max<int64_t>(1, m_cols), 16, m_rows);
    std::vector<float> panel(static_cast<size_t>(panelRows * m_cols));
    // With 1280 columns a full panel holds 819 rows, so 2000 weight rows are handled as 819, 819
    // and 362. The same buffer serves every panel.
    for (int64_t first = 0; first < m_rows; first += panelRows) {
        const int64_t count = std::min(panelRows, m_rows - first);
        // b counts from the start of the panel, so it is offset by first when reading the weight
        // but not when writing the buffer. parallelFor returns once all rows are converted, so
        // gemm sees a complete panel.
        ThreadPool::shared().parallelFor(
            count, [&](int64_t b, int64_t e) { toFloat(first + b, e - b, panel.data() + b * m_cols); }, 8);
        // Zero makes the product replace what y holds. With a bias, y is first filled with it and
        // beta becomes 1, so the product is added on top.
        float beta = 0.0f;
        if (bias) {
            for (int64_t i = 0; i < n; ++i)
                std::memcpy(y + i * m_rows + first, bias + first, static_cast<size_t>(count) * 4);
            beta = 1.0f;
        }
        // The panel is stored as count × m_cols and passed as transposed, giving an n × count
        // result. Starting at y + first with a row stride of m_rows places it in this panel's
        // columns and leaves the others alone.
        matmul::gemm(false, true, n, count, m_cols, 1.0f, x, m_cols, panel.data(), m_cols, beta, y + first,
                     m_rows);
    }
}

void WeightMatrix::forceFloatProducts(bool on) {
    g_floatProducts.store(on, std::memory_order_relaxed);
}

bool WeightMatrix::floatProductsForced() {
    return g_floatProducts.load(std::memory_order_relaxed);
}

// Runs on the calling thread without the vector kernels and accumulates in double, starting from
// the bias, so rounding to float happens once per output.
void WeightMatrix::multiplyReference(const float* x, int64_t n, float* y, const float* bias) const {
    std::vector<float> row(static_cast<size_t>(m_cols));
    for (int64_t o = 0; o < m_rows; ++o) {
        ggml::toFloat(m_type, rowData(o), row.data(), m_cols);
        for (int64_t i = 0; i < n; ++i) {
            double s = bias ? bias[o] : 0.0;
            for (int64_t k = 0; k < m_cols; ++k)
                s += double(row[static_cast<size_t>(k)]) * x[i * m_cols + k];
            y[i * m_rows + o] = static_cast<float>(s);
        }
    }
}

} // namespace kelvo
