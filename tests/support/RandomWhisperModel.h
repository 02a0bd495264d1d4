#pragma once

#include "Inference/GgmlType.h"

#include <cstdint>
#include <string>

namespace kelvo::test {

// Writes a Whisper model container with random weights (for tests and benchmarks): the real layout and
// tensor names, a vocabulary of 50 257 byte-level tokens (the 256 single bytes, then made-up pieces) and
// triangular mel filters. 2-D weights are stored as `type`, conv weights as f16, everything else as f32,
// as the public converter and quantiser do. The file is written tensor by tensor, so even the full-size
// model needs little memory.
struct RandomWhisperModel {
    int32_t width = 64;
    int32_t heads = 4;
    int32_t encoderLayers = 2;
    int32_t decoderLayers = 2;
    int32_t mels = 128;
    int32_t vocabulary = 51866;
    int32_t textContext = 448;
    GgmlType type = GgmlType::F16;
    uint32_t seed = 1;

    // The dimensions of large-v3-turbo.
    static RandomWhisperModel largeV3Turbo(GgmlType type);

    // Throws std::runtime_error when the file cannot be written.
    void write(const std::string& path) const;
};

} // namespace kelvo::test
