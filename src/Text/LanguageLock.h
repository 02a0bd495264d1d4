#pragma once

#include "Text/TextScript.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

// Detects a transcript that the recogniser wrote in a script none of the user's spoken languages
// uses (for example Cyrillic for an English speaker), so it can be transcribed again with the
// primary language forced. Pure functions.
class LanguageLock {
public:
    LanguageLock() = delete;

    // The script of a language code (compared lower-cased); every code not listed is latin.
    static TextScript script(const QString& forLanguage);

    // The script a Unicode scalar counts for, or nothing (digits, spaces, most punctuation, other
    // scripts). The latin range starts at "A", so it also takes in the ASCII punctuation between
    // "Z" and "a" and after "z", and the Latin-1 symbols.
    static std::optional<TextScript> scriptOf(char32_t scalar);

    // The first spoken language when the transcript holds at least one scalar of a script outside
    // the spoken languages' scripts and no fewer of those than of allowed ones; otherwise nothing.
    // Never acts without spoken languages.
    static std::optional<QString> forcedLanguageForMisdetect(const QString& transcript,
                                                             const QStringList& spokenLanguages);
};

} // namespace kelvo
