#pragma once

#include <cstdint>

namespace kelvo::WhisperActivations {

// GELU with the exact (erf) form, 0.5·x·(1 + erf(x/√2)), in place. erf is evaluated with a rational
// approximation of absolute error below 2e-7; the AVX2 path is used when the CPU has it.
void gelu(float* x, int64_t n);

// Softmax of one row in place.
void softmax(float* x, int64_t n);

} // namespace kelvo::WhisperActivations
