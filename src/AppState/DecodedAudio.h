#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

// A decoded media file: 16 kHz mono float samples, or why decoding failed.
struct DecodedAudio {
    std::vector<float> samples;
    std::optional<QString> error;
};

} // namespace kelvo
