#pragma once

#include "Inference/WhisperDecodingOptions.h"
#include "Inference/WhisperSpecialTokens.h"
#include "Inference/WhisperWindowContext.h"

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
    // Attempts made on the context the result comes from (1 + fallbacks used).
    int attempts = 0;
    // The attempt ended on end of text (not at the token limit, nor cut short by an unlikely first
    // token or the time budget).
    bool endOfText = false;
    // The attempt stopped at the window's token limit without end of text.
    bool reachedTokenLimit = false;
    // The window was encoded on a shortened context, ran away there, and this result is the whole
    // window's.
    bool wholeWindowRetry = false;
    // The clip's time budget stopped the fallbacks; this is the best attempt made before.
    bool overBudget = false;
    // The window holds no speech and its text is to be dropped.
    bool silent = false;
};

// Decodes the window the model has encoded last: language, start tokens, token sampling with the
// suppression and timestamp rules, and the fallback to higher temperatures.
//
// Decoding is bounded: a window samples at most maxTokens() tokens, which follows the length of its
// audio; a shortened window whose decode runs away (runsAway()) is decoded again on the whole window
// before any fallback; and the fallbacks stop when the clip's time budget is spent.
class WhisperWindowDecoder {
public:
    WhisperWindowDecoder(WhisperInference& model, const WhisperTokenizer& tokenizer,
                         const WhisperSpecialTokens& special);

    WhisperWindowResult decode(const WhisperDecodingOptions& options, std::mt19937_64& rng,
                               const WhisperWindowContext& context = {});

    // Most tokens sampled for a window holding `audioSamples` samples of audio: kMaxTokensPerSecond
    // for each second plus kTokenMargin, at most `sampleLength`. 24 tokens a second is half as much
    // again as the runaway bound below, so a text that trips the guard still fits its window; from
    // about 8.7 s of audio on it is the full 224.
    static int maxTokens(size_t audioSamples, int sampleLength);
    static constexpr double kMaxTokensPerSecond = 24.0;
    static constexpr int kTokenMargin = 16;

    // More tokens than the audio can hold: kRunawayTokensPerSecond for each second plus
    // kRunawayTokenAllowance. Fast speech peaks at about 7–8 syllables a second, and the scripts
    // the tokenizer splits most finely (Devanagari, Tamil, Thai…) take about two tokens per syllable,
    // so 16 a second leaves room for both; the allowance covers the timestamps and a long word at the
    // start. A false alarm only costs one encode of the whole window, never text.
    static int runawayTokens(size_t audioSamples);
    static constexpr double kRunawayTokensPerSecond = 16.0;
    static constexpr int kRunawayTokenAllowance = 8;

    // Whether a decode on a shortened context ran away, so that the whole window is to be decoded
    // instead: its text compresses beyond the compression-ratio threshold (it repeats itself), it holds
    // more than runawayTokens() tokens, or it stopped at the token limit without end of text. Empty
    // text (a window with no speech) never runs away. `reason` receives a description when given.
    static bool runsAway(const WhisperWindowResult& result, size_t audioSamples,
                         const WhisperDecodingOptions& options, std::string* reason = nullptr);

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
        bool endOfText = false;
        bool reachedTokenLimit = false;
        bool stoppedByBudget = false;
    };
    Attempt sample(const WhisperDecodingOptions& options, size_t prefixLength, long tokenLimit,
                   std::vector<float> logits, float temperature, bool stopOnUnlikelyFirstToken,
                   const WhisperDecodingBudget* budget, std::mt19937_64& rng);
    // The fallback ladder on the context encoded now. With `guarded`, an attempt that runs away
    // returns at once with `ranAway` set.
    WhisperWindowResult attempts(const WhisperDecodingOptions& options, std::mt19937_64& rng,
                                 const WhisperWindowContext& context, bool guarded, bool& ranAway);

    WhisperInference& m_model;
    const WhisperTokenizer& m_tokenizer;
    WhisperSpecialTokens m_special;
    std::vector<int32_t> m_standardSuppressed;
};

} // namespace kelvo
