#pragma once

#include "Inference/WhisperInference.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kelvo {

class AbortFlag;
class Tensor;
class ThreadPool;
class WhisperLogMel;
class WhisperTokenizer;
struct WhisperSpecialTokens;

// A Whisper model read from a ggml container: the encoder (two convolutions, GELU, positional
// embedding, pre-norm transformer blocks), the decoder (token and position embeddings, causal
// self-attention with a cache of keys and values, cross-attention on the encoded window, logits through
// the tied token embedding), plus the file's mel filters and vocabulary.
//
// Weights stay as the file stores them (f32, f16, q8_0 or q5_0) in the memory-mapped file. Products
// over many rows (the encoder, long prompts) with quantised weights are 8-bit products (qgemm: the
// activations quantised per block of 32, integer sums, the fastest kernel of the CPU); with float
// weights (or float products forced, see WeightMatrix) they convert one matrix at a time to float32,
// each thread of the pool its own share of the output features, and multiply with single-threaded
// sgemm: while the model encodes or decodes, OpenBLAS is set to one thread (and set back afterwards),
// which a model of another engine working at the same moment would also see. Token-by-token decoding
// reads the stored blocks in place: quantised weights with 8-bit products too, float ones with float
// dot products. Cross-attention keys and values are computed once per window.
//
// A window can be encoded on its first N audio positions only (a clip shorter than 30 s needs only
// the positions its audio covers): the convolutions read mel frames [0, 2N), the positional
// embedding's first N rows are added, self-attention spans those N positions, and the decoder's
// cross-attention covers them only. The encoder's cost falls roughly in proportion.
class WhisperModel final : public WhisperInference {
public:
    struct Dimensions {
        int32_t vocabulary = 0;
        int32_t audioContext = 0;
        int32_t audioState = 0;
        int32_t audioHeads = 0;
        int32_t audioLayers = 0;
        int32_t textContext = 0;
        int32_t textState = 0;
        int32_t textHeads = 0;
        int32_t textLayers = 0;
        int32_t mels = 0;
        int32_t fileType = 0;
    };

    // Opens and checks the model file. Throws ModelError, naming the file and the tensor involved, when
    // the file cannot be used (unreadable, truncated, unexpected layout or shapes).
    explicit WhisperModel(const std::string& path);
    WhisperModel(const std::string& path, ThreadPool& pool);
    ~WhisperModel() override;

    const Dimensions& dimensions() const;
    const WhisperTokenizer& tokenizer() const;
    const WhisperLogMel& logMel() const;
    const WhisperSpecialTokens& specialTokens() const;

    // While set, encode() and decode() check the flag between layers and throw InferenceAborted.
    void setAbortFlag(const AbortFlag* flag);

    int32_t vocabularySize() const override;
    int32_t textContext() const override;
    int32_t audioContext() const override;
    // Throws std::invalid_argument when the mel does not have [mels × 3000] values or positions is
    // outside 1…audioContext().
    void encode(std::span<const float> mel, int32_t positions) override;
    // The whole window.
    void encode(std::span<const float> mel);
    void resetDecoder() override;
    // Throws std::logic_error before the first encode(), std::out_of_range when the text context is full
    // or a token id is outside the vocabulary.
    void decode(std::span<const int32_t> tokens, std::span<float> logits) override;
    // As decode(), with the logits after every one of the tokens: [tokens × vocabulary].
    void decodeAll(std::span<const int32_t> tokens, std::span<float> logits);

    // Output of the last encode(): [positions × audio state].
    const Tensor& encoderOutput() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_d;
};

} // namespace kelvo
