#pragma once

#include "Inference/CpuFeatures.h"
#include "Inference/GgmlType.h"
#include "Inference/ThreadPool.h"

#include <cstddef>
#include <cstdint>

namespace kelvo::qgemm {

// 8-bit matrix products for weights stored in ggml blocks of 32 (q8_0, q5_0, q4_0).
//
// The activations are quantised per row in blocks of 32 (scale = max|x| / L, values rounded to
// integers in [-L, L]), each block's products are summed exactly in integers, and the block sum is
// scaled by both scales in float. Against the product with the exact activations, an output can
// therefore differ by at most Σ_blocks (activation scale / 2) · Σ_block |w| (plus float rounding).
//
// The integer sums run on the fastest code path of the CPU (CpuFeatures::integerPath()):
//  • AVX2 and AVX-512 multiply bytes pairwise into 16-bit sums (vpmaddubsw) and widen them later.
//    q5_0/q4_0 weights (|w| ≤ 16) take activations of L = 127; q8_0 weights (|w| ≤ 128) take
//    L = 63, which keeps the 16-bit sums of two steps in range.
//  • The VNNI paths (vpdpbusd on 256 or 512 bits) add four byte products straight into 32-bit sums,
//    so every type takes L = 127: activations are offset by +128 to make them unsigned, and the
//    offset's contribution (128 · Σ w per block, computed when the weights are packed) is taken off.
//  • The portable path sums in 32 bits with L = 127.
// Every path computes the same integer sums and adds the scaled block sums in the same order, so a
// path gives exactly the result of multiplyReference() at its activation levels.
//
// Work is split over a ThreadPool by tiles of 16 output columns; each tile's weights are rearranged
// once per call into a layout the kernels read with whole-vector loads, and every row of the batch
// reuses them.

// Whether the type has an 8-bit product.
bool supports(GgmlType type);
// The largest activation magnitude after quantisation for weights of this type on the given path
// (by default the one the products take now).
float activationLevels(GgmlType type);
float activationLevels(GgmlType type, CpuFeatures::Path path);

// What the product does with y: store x·Wᵀ + bias, or add it to what y holds; then optionally apply
// GELU (exact, erf) to the result.
struct Output {
    bool accumulate = false;
    bool gelu = false;
};

// y[n × N] = x[n × K] · Wᵀ (+ bias), W being N rows of `rowBytes` bytes in `type` blocks. K must be a
// multiple of 32; bias may be nullptr; y must not alias x.
// The work runs on `pool` (the shared pool by default).
void multiply(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K, const float* x,
              int64_t n, float* y, const float* bias, ThreadPool& pool = ThreadPool::shared());
void multiply(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K, const float* x,
              int64_t n, float* y, const float* bias, Output output, ThreadPool& pool = ThreadPool::shared());

// The same product for a few rows (decoder steps): the activations quantised as above, and each
// weight row read once, straight from its stored blocks (nothing is rearranged), with integer dot
// products per block. The integer sums equal multiply()'s; the scaled block sums are added in a
// different order, so results agree to float rounding (≈1e-6 relative), not bit for bit.
void multiplyFewRows(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K,
                     const float* x, int64_t n, float* y, const float* bias, Output output = {},
                     ThreadPool& pool = ThreadPool::shared());

// The same product computed one value at a time with activations quantised to ±levels: the reference
// every code path is tested against.
void multiplyReference(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K,
                       const float* x, int64_t n, float* y, const float* bias, float levels);

} // namespace kelvo::qgemm
