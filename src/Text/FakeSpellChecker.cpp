/*
 * Splits a text into words and reports a misspelling at the first one missing from a lower-cased
 * set of known words.
 */
#include "Text/FakeSpellChecker.h"

#include "Text/UnicodeText.h"

#include <unicode/uchar.h>

namespace kelvo {

FakeSpellChecker::FakeSpellChecker(const QStringList& knownWords) {
    for (const QString& word : knownWords) {
        addKnownWord(word);
    }
}

// Add single words only: an entry with a space can match nothing, because the text is split there.
void FakeSpellChecker::addKnownWord(const QString& word) {
    m_known.insert(UnicodeText::lower(word));
}

bool FakeSpellChecker::containsMisspelling(const QString& text) const {
    ++m_calls;
    QString word;
    auto unknown = [this](const QString& w) {
        // Empty words pass, so consecutive separators are harmless.
        return !w.isEmpty() && !m_known.contains(UnicodeText::lower(w));
    };
    qsizetype i = 0;
    while (i < text.size()) {
        int width = 1;
        const char32_t c = UnicodeText::codePointAt(text, i, &width);
        const bool partOfWord =
            c == U'\'' || (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
        if (partOfWord) {
            word.append(QStringView(text).mid(i, width));
        } else {
            if (unknown(word)) {
                return true;
            }
            word.clear();
        }
        i += width;
    }
    // A word that runs to the end of the text has no separator after it and is checked here.
    return unknown(word);
}

} // namespace kelvo
