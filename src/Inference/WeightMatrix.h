#pragma once

#include "Inference/GgmlType.h"
#include "Inference/Tensor.h"
#include "Inference/TensorInfo.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelvo {

// The weight of a Linear layer, {out, in}, kept in its stored element type: f32, f16 or ggml blocks
// (q8_0, q5_0, q4_0, …). It either owns its bytes or views them in a mapped ModelFile (which must
// then outlive it).
//
// multiply() computes y = x·Wᵀ (+ bias) for a batch of rows:
//  • many rows, weights in q8_0, q5_0 or q4_0 blocks: the 8-bit product (qgemm), which quantises the
//    activations per row in blocks of 32 and sums the products in integers;
//  • many rows, other types (or float products forced): the weight is expanded to float32 in panels
//    of a few hundred output rows and each panel goes through cblas_sgemm, so it costs float speed
//    but only its own size in memory;
//  • one or a few rows (decoder steps): dot products straight from the stored form (AVX2 kernels
//    for f32, f16, q8_0 and q5_0) with exact activations, which read 4× fewer bytes for 8-bit weights.
class WeightMatrix {
public:
    WeightMatrix() = default;

    // Owns a float32 weight {out, in}.
    static WeightMatrix fromFloat(Tensor weight);
    // Views a 2-D tensor of a mapped file in place (any element type). Its bytes must cover its shape:
    // loaders check that first (ModelFile::checkBytes).
    static WeightMatrix view(const TensorInfo& info);
    // Quantises a float32 weight {out, in} to q8_0 (in must be a multiple of 32).
    static WeightMatrix quantizeQ8_0(const float* weight, int64_t out, int64_t in);

    bool empty() const { return m_rows == 0; }
    int64_t rows() const { return m_rows; } // out
    int64_t cols() const { return m_cols; } // in
    GgmlType type() const { return m_type; }
    size_t rowBytes() const { return ggml::rowBytes(m_type, m_cols); }
    size_t bytes() const { return rowBytes() * static_cast<size_t>(m_rows); }
    const uint8_t* rowData(int64_t r) const { return m_data + static_cast<size_t>(r) * rowBytes(); }

    // Writes rows [first, first + count) as float32 (count × cols values).
    void toFloat(int64_t first, int64_t count, float* dst) const;
    // y[n × rows()] = x[n × cols()] · Wᵀ + bias (bias may be nullptr). y must not alias x.
    void multiply(const float* x, int64_t n, float* y, const float* bias = nullptr) const;
    // The same through the dot products on the stored form whatever n (multiply() takes this path for
    // a few rows): exact activations, every row of x reads the weights once more (from cache).
    void multiplyDirect(const float* x, int64_t n, float* y, const float* bias = nullptr) const;
    // The same through the naive per-element path (reference for tests).
    void multiplyReference(const float* x, int64_t n, float* y, const float* bias = nullptr) const;

    // Makes every multiply() of quantised weights use float products (exact activations), for
    // comparisons in tests and benchmarks. Process-wide.
    static void forceFloatProducts(bool on);
    static bool floatProductsForced();

private:
    // f32 weights whose start can be read as floats (every row then can: rows are whole floats).
    bool floatsAligned() const;

    GgmlType m_type = GgmlType::F32;
    int64_t m_rows = 0;
    int64_t m_cols = 0;
    const uint8_t* m_data = nullptr;
    std::shared_ptr<std::vector<uint8_t>> m_owned;
};

} // namespace kelvo
