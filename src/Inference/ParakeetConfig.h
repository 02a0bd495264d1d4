#pragma once

#include <cstdint>

namespace kelvo {

// Hyper-parameters of a Parakeet TDT model file, in the order the container stores them.
struct ParakeetConfig {
    int32_t vocabularySize = 8192; // pieces; the blank id equals this value
    int32_t audioContext = 5000;   // longest position table the model was trained with
    int32_t width = 1024;          // encoder model dimension
    int32_t heads = 8;
    int32_t layers = 24;
    int32_t mels = 128;
    int32_t fileType = 1;
    int32_t fftSize = 512;
    int32_t subsampling = 8;
    int32_t subsamplingChannels = 256;
    int32_t convKernel = 9;
    int32_t predictionWidth = 640;
    int32_t predictionLayers = 2;
    int32_t durationCount = 5;
    int32_t maxSymbolsPerFrame = 10;

    static constexpr int kFieldCount = 15;
    static constexpr int kSampleRate = 16000;
    static constexpr int kHop = 160;

    int32_t blank() const { return vocabularySize; }
    int32_t feedForwardWidth() const { return 4 * width; }
    // Mel bins after the three stride-2 convolutions.
    int32_t subsampledMels() const { return (((mels + 1) / 2 + 1) / 2 + 1) / 2; }
    // Encoder frames for a number of feature frames: L → (L - 1) / 2 + 1, three times.
    static int64_t encoderFrames(int64_t featureFrames);

    bool operator==(const ParakeetConfig&) const = default;
};

inline int64_t ParakeetConfig::encoderFrames(int64_t featureFrames) {
    int64_t l = featureFrames;
    for (int i = 0; i < 3; ++i)
        l = l <= 0 ? 0 : (l - 1) / 2 + 1;
    return l;
}

} // namespace kelvo
