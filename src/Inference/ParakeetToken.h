#pragma once

#include <cstdint>

namespace kelvo {

// One piece emitted by greedy TDT decoding: its id, the encoder frame it was emitted at and the
// duration (in frames) the joint predicted with it.
struct ParakeetToken {
    int32_t id = 0;
    int64_t frame = 0;
    int32_t duration = 0;
    bool operator==(const ParakeetToken&) const = default;
};

} // namespace kelvo
