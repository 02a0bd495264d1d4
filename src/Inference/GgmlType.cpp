/*
 * Translates the container's raw type numbers into GgmlType and gives each type its name and
 * storage size. typeFromInt() admits only the numbers that the other functions have a case for,
 * and rowBytes() builds on isQuantized() and blockBytes().
 */
#include "Inference/GgmlType.h"

namespace kelvo::ggml {

std::optional<GgmlType> typeFromInt(int32_t raw) {
    switch (raw) {
    case 0:
        return GgmlType::F32;
    case 1:
        return GgmlType::F16;
    case 2:
        return GgmlType::Q4_0;
    case 3:
        return GgmlType::Q4_1;
    case 6:
        return GgmlType::Q5_0;
    case 7:
        return GgmlType::Q5_1;
    case 8:
        return GgmlType::Q8_0;
    // 4 and 5 end here too: the accepted numbers are not contiguous, so a range check could not
    // replace the switch.
    default:
        return std::nullopt;
    }
}

std::string_view typeName(GgmlType type) {
    switch (type) {
    case GgmlType::F32:
        return "f32";
    case GgmlType::F16:
        return "f16";
    case GgmlType::Q4_0:
        return "q4_0";
    case GgmlType::Q4_1:
        return "q4_1";
    case GgmlType::Q5_0:
        return "q5_0";
    case GgmlType::Q5_1:
        return "q5_1";
    case GgmlType::Q8_0:
        return "q8_0";
    }
    return "unknown";
}

bool isQuantized(GgmlType type) {
    return type != GgmlType::F32 && type != GgmlType::F16;
}

size_t blockBytes(GgmlType type) {
    switch (type) {
    case GgmlType::F32:
        return 4;
    case GgmlType::F16:
        return 2;
    case GgmlType::Q4_0:
        return 2 + 16;
    case GgmlType::Q4_1:
        return 2 + 2 + 16;
    case GgmlType::Q5_0:
        return 2 + 4 + 16;
    case GgmlType::Q5_1:
        return 2 + 2 + 4 + 16;
    case GgmlType::Q8_0:
        return 2 + 32;
    }
    return 0;
}

size_t rowBytes(GgmlType type, int64_t n) {
    // 64 weights of Q4_0 are 2 blocks of 18 bytes, 36 in all; the division drops a partial block.
    if (isQuantized(type))
        return static_cast<size_t>(n / kBlockSize) * blockBytes(type);
    return static_cast<size_t>(n) * blockBytes(type);
}

} // namespace kelvo::ggml
