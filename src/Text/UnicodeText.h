#pragma once

#include <QString>
#include <QStringList>

#include <unicode/unistr.h>

namespace kelvo {

// Stateless Unicode helpers shared by the text passes. Text travels as QString (UTF-16) and is
// handed to ICU without re-encoding; every helper accepts any UTF-16 sequence, unpaired surrogates
// included, and never fails.
class UnicodeText {
public:
    UnicodeText() = delete;

    static icu::UnicodeString toIcu(const QString& text);
    static QString fromIcu(const icu::UnicodeString& text);

    // User-perceived characters (extended grapheme clusters), in order.
    static QStringList graphemes(const QString& text);
    // Boundaries of the user-perceived characters: 0, each boundary, text.size().
    static QList<qsizetype> graphemeBoundaries(const QString& text);
    static qsizetype graphemeCount(const QString& text);

    // Full Unicode case mappings, independent of the user's locale.
    static QString lower(const QString& text);
    static QString upper(const QString& text);
    // Full Unicode case folding (what case-insensitive matching compares).
    static QString foldCase(const QString& text);

    // Canonical composition (NFC); used where canonically equal texts must compare equal.
    static QString nfc(const QString& text);

    // Removes diacritical marks: canonical decomposition, non-spacing marks dropped, then
    // recomposed ("Nadège" -> "Nadege", "Å" -> "A").
    static QString foldDiacritics(const QString& text);

    // The runs of letters, marks and numbers (general categories L*, M*, N*), in order; every other
    // character separates. "Don't stop!" gives "Don", "t", "stop".
    static QStringList alphanumericWords(const QString& text);

    // Trims U+0020 and U+0009 only (line breaks stay).
    static QString trimSpacesAndTabs(const QString& text);
    // Trims every character with the Unicode White_Space property, line breaks included.
    static QString trimWhitespace(const QString& text);

    // Escapes every character that has a meaning in an ICU pattern (also inside a set), so the
    // text matches literally.
    static QString escapeRegex(const QString& text);
    // Escapes "$" and "\" so the text is inserted literally by a replacement template.
    static QString escapeTemplate(const QString& text);

    // Edit distance over user-perceived characters; characters compare equal when their code
    // units are identical.
    static int levenshtein(const QString& a, const QString& b);
    // Edit distance over user-perceived characters; characters compare equal when they are
    // canonically equivalent.
    static int canonicalLevenshtein(const QString& a, const QString& b);

    // Code point starting at `index` (an unpaired surrogate stands for itself); `width` receives
    // its length in UTF-16 units.
    static char32_t codePointAt(const QString& text, qsizetype index, int* width = nullptr);

    static bool isWhitespace(char32_t c);
    static bool isAlphabetic(char32_t c);
    // Letters, marks and numbers (general categories L*, M*, N*).
    static bool isAlphanumeric(char32_t c);
    static bool isLetter(char32_t c);
};

} // namespace kelvo
