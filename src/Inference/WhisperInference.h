#pragma once

#include <cstdint>
#include <span>

namespace kelvo {

// The model side of Whisper decoding: encode one 30 s window (or its beginning), then run the decoder token
// by token with a cache of what it has seen. The real model and scripted fakes in tests implement it.
class WhisperInference {
public:
    virtual ~WhisperInference() = default;

    virtual int32_t vocabularySize() const = 0;
    // Most tokens the decoder can hold (prompt, start tokens and sampled tokens together).
    virtual int32_t textContext() const = 0;

    // Audio positions of a whole window (1500: two mel frames, 20 ms, each).
    virtual int32_t audioContext() const = 0;
    // Encodes a window of log-mel [mel count × 3000] on its first `positions` audio positions only
    // (mel frames [0, 2·positions), the rest counting as padding; audioContext() for the whole
    // window); the decoder attends to those positions until the next call.
    virtual void encode(std::span<const float> mel, int32_t positions) = 0;
    // Forgets the tokens the decoder has seen.
    virtual void resetDecoder() = 0;
    // Appends `tokens` to the decoder's sequence and writes the logits that follow the last of them
    // (`logits` holds vocabularySize() values).
    virtual void decode(std::span<const int32_t> tokens, std::span<float> logits) = 0;
};

} // namespace kelvo
