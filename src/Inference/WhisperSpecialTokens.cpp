/*
 * Turns a vocabulary size into the layout of the special token ids, and translates between
 * language codes and their ids. The position of a code in one table is its offset from the first
 * language id, so both lookups depend on that table's order and on the language count worked out
 * from the size.
 */
#include "Inference/WhisperSpecialTokens.h"

#include <array>

namespace kelvo {

namespace {

// Language codes in token order; models with 99 languages lack the last one.
constexpr std::array<std::string_view, 100> kLanguages = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt",  "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro",  "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv",  "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",  "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi",  "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

} // namespace

std::optional<WhisperSpecialTokens> WhisperSpecialTokens::forVocabulary(int32_t vocabularySize) {
    WhisperSpecialTokens t;
    // end of text, start of transcript, languages, translate, transcribe, start of LM, start of previous,
    // no speech, no timestamps, timestamps.
    const int32_t languages = vocabularySize - timestampCount - 6 - t.firstLanguage;
    // A size of 51866 gives 51866 - 1501 - 6 - 50259 = 100 languages, and 51865 gives 99. The
    // upper limit keeps later table lookups in bounds.
    if (languages < 1 || languages > static_cast<int32_t>(kLanguages.size()))
        return std::nullopt;
    t.vocabularySize = vocabularySize;
    t.languageCount = languages;
    // With 99 languages this is 50358, and timestamps begin at 50364.
    t.translate = t.firstLanguage + languages;
    t.transcribe = t.translate + 1;
    t.startOfLm = t.translate + 2;
    t.startOfPrevious = t.translate + 3;
    t.noSpeech = t.translate + 4;
    t.noTimestamps = t.translate + 5;
    t.timestampBegin = t.translate + 6;
    return t;
}

std::optional<int32_t> WhisperSpecialTokens::languageToken(std::string_view code) const {
    // Bounded by this vocabulary's count, since with 99 languages the id after the last one is
    // already the translate token.
    for (int32_t i = 0; i < languageCount; ++i) {
        if (kLanguages[static_cast<size_t>(i)] == code)
            return firstLanguage + i;
    }
    return std::nullopt;
}

std::string_view WhisperSpecialTokens::languageCode(int32_t id) const {
    return isLanguage(id) ? kLanguages[static_cast<size_t>(id - firstLanguage)] : std::string_view();
}

} // namespace kelvo
