/*
 * Expands stored tensor rows to float32 and packs floats into Q8_0 blocks. toFloat() picks the
 * layout by type, walks src one block at a time and hands the 4- and 5-bit formats to q4Block()
 * and q5Block(), which serve both the variants with a fixed offset and those with a stored
 * minimum. The strides 18, 20, 22, 24 and 34 written into the loops have to agree with
 * blockBytes().
 */
#include "Inference/Dequantize.h"

#include "Inference/Half.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvo::ggml {

namespace {

float halfAt(const uint8_t* p) {
    // Copied with memcpy because a block can start at any byte address, where a direct uint16_t
    // read would be undefined.
    uint16_t h;
    std::memcpy(&h, p, 2);
    return half::toFloat(h);
}

uint32_t u32At(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void q4Block(const uint8_t* qs, float d, float m, int offset, float* y) {
    for (int j = 0; j < 16; ++j) {
        // With offset 8, d = 0.5 and m = 0, byte 0x3A gives y[j] = (10 - 8) * 0.5 = 1.0 and y[j +
        // 16] = (3 - 8) * 0.5 = -2.5.
        y[j] = static_cast<float>((qs[j] & 0x0f) - offset) * d + m;
        y[j + 16] = static_cast<float>((qs[j] >> 4) - offset) * d + m;
    }
}

void q5Block(const uint8_t* qs, uint32_t qh, float d, float m, int offset, float* y) {
    for (int j = 0; j < 16; ++j) {
        // The fifth bit is worth 16: nibble 5 with its bit set is 21, which offset 16 turns into
        // 5; with the bit clear it becomes -11.
        const int hi0 = static_cast<int>((qh >> j) & 1u) << 4;
        const int hi1 = static_cast<int>((qh >> (j + 16)) & 1u) << 4;
        y[j] = static_cast<float>(((qs[j] & 0x0f) | hi0) - offset) * d + m;
        y[j + 16] = static_cast<float>(((qs[j] >> 4) | hi1) - offset) * d + m;
    }
}

} // namespace

void toFloat(GgmlType type, const uint8_t* src, float* dst, int64_t n) {
    const int64_t blocks = n / kBlockSize;
    switch (type) {
    case GgmlType::F32:
        std::memcpy(dst, src, static_cast<size_t>(n) * 4);
        return;
    case GgmlType::F16: {
        // The source may be unaligned; convert through an aligned scratch in pieces.
        uint16_t tmp[1024];
        for (int64_t i = 0; i < n; i += 1024) {
            const int64_t k = std::min<int64_t>(1024, n - i);
            std::memcpy(tmp, src + i * 2, static_cast<size_t>(k) * 2);
            half::toFloat(tmp, dst + i, static_cast<size_t>(k));
        }
        return;
    }
    case GgmlType::Q4_0:
        for (int64_t b = 0; b < blocks; ++b, src += 18)
            q4Block(src + 2, halfAt(src), 0.0f, 8, dst + b * kBlockSize);
        return;
    case GgmlType::Q4_1:
        for (int64_t b = 0; b < blocks; ++b, src += 20)
            q4Block(src + 4, halfAt(src), halfAt(src + 2), 0, dst + b * kBlockSize);
        return;
    case GgmlType::Q5_0:
        for (int64_t b = 0; b < blocks; ++b, src += 22)
            q5Block(src + 6, u32At(src + 2), halfAt(src), 0.0f, 16, dst + b * kBlockSize);
        return;
    case GgmlType::Q5_1:
        for (int64_t b = 0; b < blocks; ++b, src += 24)
            q5Block(src + 8, u32At(src + 4), halfAt(src), halfAt(src + 2), 0, dst + b * kBlockSize);
        return;
    case GgmlType::Q8_0:
        for (int64_t b = 0; b < blocks; ++b, src += 34) {
            const float d = halfAt(src);
            const auto* q = reinterpret_cast<const int8_t*>(src + 2);
            float* y = dst + b * kBlockSize;
            for (int j = 0; j < 32; ++j)
                y[j] = static_cast<float>(q[j]) * d;
        }
        return;
    }
}

void quantizeQ8_0(const float* src, uint8_t* dst, int64_t n) {
    for (int64_t b = 0; b < n / kBlockSize; ++b, src += kBlockSize, dst += 34) {
        float amax = 0.0f;
        for (int j = 0; j < 32; ++j)
            amax = std::max(amax, std::fabs(src[j]));
        const float d = amax / 127.0f;
        const uint16_t dh = half::fromFloat(d);
        std::memcpy(dst, &dh, 2);
        // A block of zeros has d = 0, and inv = 0 then yields q = 0 without a division by zero.
        // For amax = 2.54, d is 0.02 and -1.0 is stored as -50.
        const float inv = d > 0.0f ? 1.0f / d : 0.0f;
        auto* q = reinterpret_cast<int8_t*>(dst + 2);
        for (int j = 0; j < 32; ++j)
            q[j] = static_cast<int8_t>(std::lround(std::clamp(src[j] * inv, -127.0f, 127.0f)));
    }
}

} // namespace kelvo::ggml
