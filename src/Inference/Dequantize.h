#pragma once

#include "Inference/GgmlType.h"

#include <cstdint>

namespace kelvo::ggml {

// Converts n elements stored as `type` (raw container bytes, any alignment) to float32.
// For quantised types n must be a multiple of kBlockSize (callers check; the loader guarantees it).
void toFloat(GgmlType type, const uint8_t* src, float* dst, int64_t n);

// Encodes n floats as Q8_0 blocks (n a multiple of kBlockSize): per block d = max|x|/127,
// q = round(x/d). dst must hold rowBytes(Q8_0, n) bytes.
void quantizeQ8_0(const float* src, uint8_t* dst, int64_t n);

} // namespace kelvo::ggml
