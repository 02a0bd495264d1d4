#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo::half {

// IEEE 754 binary16 ↔ binary32, exact for every value (subnormals, infinities and NaN included);
// float → half rounds to nearest even.
float toFloat(uint16_t h);
uint16_t fromFloat(float f);

// Row conversions; use the CPU's F16C instructions when present.
void toFloat(const uint16_t* src, float* dst, size_t n);
void fromFloat(const float* src, uint16_t* dst, size_t n);

} // namespace kelvo::half
