#pragma once

#include "Inference/GgmlType.h"
#include "Inference/ThreadPool.h"

#include <cstddef>
#include <cstdint>

namespace kelvo::qgemm {

// 8-bit matrix products for weights stored in ggml blocks of 32 (q8_0, q5_0, q4_0).
//
// The activations are quantised per row in blocks of 32 (scale = max|x| / L, values rounded to
// integers in [-L, L]), each block's products are summed exactly in integers, and the block sum is
// scaled by both scales in float. L is activationLevels(type): 127 for q5_0 and q4_0 weights, 63 for
// q8_0 weights, whose larger values would otherwise overflow the 16-bit pair sums the kernel adds
// before widening. Against the product with the exact activations, an output can therefore differ by
// at most Σ_blocks (activation scale / 2) · Σ_block |w| (plus float rounding).
//
// Work is split over a ThreadPool by groups of output columns; each group's weights are
// rearranged once per call into a layout the AVX2 kernel reads with whole-vector loads, and every
// row of the batch reuses them. The AVX2 kernel (chosen at run time) and the portable path compute
// the same sums in the same order, so their results are identical.

// Whether the type has an 8-bit product.
bool supports(GgmlType type);
// The largest activation magnitude after quantisation for weights of this type.
float activationLevels(GgmlType type);

// y[n × N] = x[n × K] · Wᵀ (+ bias), W being N rows of `rowBytes` bytes in `type` blocks. K must be a
// multiple of 32; bias may be nullptr; y must not alias x.
// The work runs on `pool` (the shared pool by default).
void multiply(GgmlType type, const uint8_t* weights, size_t rowBytes, int64_t N, int64_t K, const float* x,
              int64_t n, float* y, const float* bias, ThreadPool& pool = ThreadPool::shared());

} // namespace kelvo::qgemm
