#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kelvo {

// Ids of the special tokens of a multilingual Whisper vocabulary. They follow the byte-level tokens in a
// fixed order (end of text, start of transcript, one token per language, task and control tokens, then
// 1501 timestamps in steps of 0.02 s); only the number of languages differs between model generations,
// so everything is derived from the vocabulary size.
struct WhisperSpecialTokens {
    int32_t endOfText = 50257;
    int32_t startOfTranscript = 50258;
    int32_t firstLanguage = 50259;
    int32_t languageCount = 100;
    int32_t translate = 50359;
    int32_t transcribe = 50360;
    int32_t startOfLm = 50361;
    int32_t startOfPrevious = 50362;
    int32_t noSpeech = 50363;
    int32_t noTimestamps = 50364;
    int32_t timestampBegin = 50365;
    int32_t vocabularySize = 51866;

    static constexpr int32_t timestampCount = 1501;
    static constexpr double secondsPerTimestamp = 0.02;

    // Layout for a multilingual vocabulary of `vocabularySize` ids; nullopt when the size does not fit one
    // (English-only and unknown vocabularies).
    static std::optional<WhisperSpecialTokens> forVocabulary(int32_t vocabularySize);

    bool isTimestamp(int32_t id) const { return id >= timestampBegin && id < vocabularySize; }
    bool isLanguage(int32_t id) const { return id >= firstLanguage && id < firstLanguage + languageCount; }

    // Token of a language code ("en", "et", "yue"…); nullopt when this vocabulary has no such language.
    std::optional<int32_t> languageToken(std::string_view code) const;
    // Code of a language token; empty for other ids.
    std::string_view languageCode(int32_t id) const;
};

} // namespace kelvo
