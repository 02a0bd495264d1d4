#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// How a Whisper model decodes a clip. The defaults are the values the dictation engine uses.
struct WhisperDecodingOptions {
    // Language code of the speech ("en", "et"…); empty when unknown.
    std::string language;
    // Detect the language of each window from the model when the language is not given (or unknown to the
    // model).
    bool detectLanguage = true;
    // Start decoding from the forced start, language and task tokens when the language is given.
    bool usePrefillPrompt = false;

    // Sampling temperature of the first attempt, the step added on each fallback, and the number of
    // fallbacks after the first attempt.
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    // Most tokens sampled per window; a window with less audio than 30 s samples fewer
    // (WhisperWindowDecoder::maxTokens), and the model's text context limits it too.
    int sampleLength = 224;
    // Above temperature 0 the next token is drawn from the k most likely ones.
    int topK = 5;
    // Seed of the sampling at temperatures above 0, so a clip always gives the same text.
    uint64_t seed = 0;

    bool withoutTimestamps = false;
    // Latest allowed first timestamp of a window, in seconds; none when absent.
    std::optional<float> maxInitialTimestamp;
    // Audio at the end of a clip shorter than this (seconds) is not decoded: too short to hold speech,
    // and the model tends to invent text for it.
    float windowClipTime = 1.0f;

    // Tokens shown to the model as previous text (known terms); at most the last half of the text
    // context minus one are used.
    std::vector<int32_t> promptTokens;
    // Suppress a leading space or end of text as the first token.
    bool suppressBlank = false;
    // Token ids suppressed in addition to the model's standard set (non-speech symbols and control
    // tokens).
    std::vector<int32_t> suppressTokens;

    // A window is decoded again at the next temperature when its text compresses too well (repetition),
    // when its average token log-probability is too low, or when its first sampled token is too unlikely.
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    // A window is silence when the no-speech probability exceeds this and the average log-probability is
    // below the log-probability threshold.
    float noSpeechThreshold = 0.6f;
};

} // namespace kelvo
