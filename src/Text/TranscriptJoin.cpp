/*
 * Builds one transcript by appending each trimmed, non-empty piece, looking only at the two
 * characters that meet at the seam to decide whether a space goes between them.
 */
#include "Text/TranscriptJoin.h"

#include "Text/UnicodeText.h"

#include <unicode/uscript.h>

namespace kelvo {

bool TranscriptJoin::writtenWithoutSpaces(char32_t scalar) {
    // Ideographic punctuation, and the full-width and half-width forms.
    if ((scalar >= 0x3000 && scalar <= 0x303F) || (scalar >= 0xFF00 && scalar <= 0xFFEF))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(static_cast<UChar32>(scalar), &status);
    if (U_FAILURE(status))
        return false;
    // Hangul falls to the default, so Korean pieces are joined with a space.
    switch (script) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
        return true;
    default:
        return false;
    }
}

namespace {

char32_t firstScalar(const QString& text) {
    return UnicodeText::codePointAt(text, 0);
}

char32_t lastScalar(const QString& text) {
    qsizetype index = text.size() - 1;
    // Steps back to the high surrogate, so an ideograph stored as a pair is classified whole and
    // not by its second half.
    if (index > 0 && text.at(index).isLowSurrogate() && text.at(index - 1).isHighSurrogate())
        --index;
    return UnicodeText::codePointAt(text, index);
}

} // namespace

QString TranscriptJoin::join(const QStringList& pieces) {
    QString joined;
    for (const QString& raw : pieces) {
        const QString piece = UnicodeText::trimWhitespace(raw);
        if (piece.isEmpty())
            continue;
        // The empty check comes first because lastScalar needs at least one character. Both sides
        // must be unspaced: "你好" and "世界" run on, "你好" and "world" get a space.
        if (!joined.isEmpty() &&
            !(writtenWithoutSpaces(lastScalar(joined)) && writtenWithoutSpaces(firstScalar(piece))))
            joined += QLatin1Char(' ');
        joined += piece;
    }
    return joined;
}

} // namespace kelvo
