#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo {

// Element types of the ggml model container. Quantised types store blocks of 32 weights along the
// innermost dimension:
//   Q4_0: f16 scale d, 16 bytes of nibbles (low nibbles are weights 0..15, high 16..31); w = (q-8)·d
//   Q4_1: f16 scale d, f16 minimum m, 16 bytes of nibbles;                                  w = q·d + m
//   Q5_0: f16 d, uint32 of fifth bits (bit j → weight j), 16 bytes of nibbles;             w = (q-16)·d
//   Q5_1: f16 d, f16 m, uint32 of fifth bits, 16 bytes of nibbles;                          w = q·d + m
//   Q8_0: f16 d, 32 int8;                                                                   w = q·d
enum class GgmlType : int32_t {
    F32 = 0,
    F16 = 1,
    Q4_0 = 2,
    Q4_1 = 3,
    Q5_0 = 6,
    Q5_1 = 7,
    Q8_0 = 8,
};

namespace ggml {

inline constexpr uint32_t kMagic = 0x67676d6c; // "ggml" read as a little-endian int32
inline constexpr int64_t kBlockSize = 32;      // weights per quantised block
// The block layouts above are those of quantisation version 2; a quantised file records its version
// in the header's file type (1000 × version + type).
inline constexpr int32_t kQuantizationVersion = 2;

// The type for a raw type number of the container, or nothing for unknown or unsupported numbers.
std::optional<GgmlType> typeFromInt(int32_t raw);
std::string_view typeName(GgmlType type);
// Whether the type stores blocks of kBlockSize weights.
bool isQuantized(GgmlType type);
// Bytes of one block (quantised types) or one element (F32, F16).
size_t blockBytes(GgmlType type);
// Bytes of a row of n elements; n must be a multiple of kBlockSize for quantised types.
size_t rowBytes(GgmlType type, int64_t n);

} // namespace ggml
} // namespace kelvo
