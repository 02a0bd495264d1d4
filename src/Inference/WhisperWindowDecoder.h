#pragma once

#include "Inference/WhisperDecodingOptions.h"
#include "Inference/WhisperSpecialTokens.h"

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace kelvo {

class WhisperInference;
class WhisperTokenizer;

// Outcome of decoding one 30 s window.
struct WhisperWindowResult {
    // Sampled tokens (text and timestamps) without the final end of text.
    std::vector<int32_t> tokens;
    // Text of the text tokens.
    std::string text;
    int32_t language = -1;
    float temperature = 0.0f;
    double averageLogProb = 0.0;
    double noSpeechProb = 0.0;
    double compressionRatio = 0.0;
    // Log-probability of the first sampled token.
    double firstTokenLogProb = 0.0;
    // Attempts made (1 + fallbacks used).
    int attempts = 0;
    // The window holds no speech and its text is to be dropped.
    bool silent = false;
};

// Decodes the window the model has encoded last: language, start tokens, token sampling with the
// suppression and timestamp rules, and the fallback to higher temperatures.
class WhisperWindowDecoder {
public:
    WhisperWindowDecoder(WhisperInference& model, const WhisperTokenizer& tokenizer,
                         const WhisperSpecialTokens& special);

    WhisperWindowResult decode(const WhisperDecodingOptions& options, std::mt19937_64& rng);

    // Most likely language of the encoded window.
    int32_t detectLanguage(std::vector<float>* startLogits = nullptr);

    // Bytes of the UTF-8 text divided by the bytes of its zlib compression (0 for empty text).
    static double compressionRatio(const std::string& text);

    // Sets the logits of the tokens that may not follow `sampled` (the tokens sampled so far in this
    // window) to −∞: the standard and the extra suppressed tokens, a blank start when asked, and the
    // timestamp rules — the first token is a timestamp, timestamps come in pairs except at the end,
    // never decrease and close a segment only after it has text, and a timestamp is forced whenever the
    // timestamps together are more likely than the best text token.
    void applyFilters(const WhisperDecodingOptions& options, const std::vector<int32_t>& sampled,
                      std::span<float> logits) const;

    // Next token from filtered logits: the most likely at temperature 0, otherwise drawn from the `topK`
    // most likely with probabilities softmax(logits / temperature).
    static int32_t pickToken(std::span<const float> logits, float temperature, int topK,
                             std::mt19937_64& rng);

private:
    struct Attempt {
        std::vector<int32_t> tokens;
        double sumLogProb = 0.0;
        double firstLogProb = 0.0;
        bool firstTooUnlikely = false;
    };
    Attempt sample(const WhisperDecodingOptions& options, size_t prefixLength, std::vector<float> logits,
                   float temperature, bool stopOnUnlikelyFirstToken, std::mt19937_64& rng);

    WhisperInference& m_model;
    const WhisperTokenizer& m_tokenizer;
    WhisperSpecialTokens m_special;
    std::vector<int32_t> m_standardSuppressed;
};

} // namespace kelvo
