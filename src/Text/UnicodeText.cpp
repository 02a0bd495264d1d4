/*
 * Splits, folds, compares and escapes UTF-16 text, leaving the Unicode rules to ICU and doing the
 * index work on QString. Both edit distances cut their inputs with graphemes(), which rests on
 * graphemeBoundaries(), and then share one generic distance routine. Loops that need whole
 * characters step through codePointAt() and the width it reports, so surrogate pairs stay
 * together. The only state kept between calls is one break iterator per thread, and where ICU
 * reports an error the caller gets a plainer result.
 */
#include "Text/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace kelvo {

namespace {

// One character break iterator per thread: creating one loads rules and costs far more than a
// dictation-sized walk.
icu::BreakIterator* characterIterator() {
    // Created on a thread's first call and kept until the thread ends. A failed creation is kept
    // as null and not tried again, so callers must handle a null result.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

// `instance` picks the normal form, so NFC and NFD share the error handling: the text comes back
// unchanged when the normalizer is unavailable or fails. ICU owns the normalizer, so it must not
// be deleted.
QString normalized(const QString& text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status) || normalizer == nullptr) {
        return text;
    }
    const icu::UnicodeString result = normalizer->normalize(UnicodeText::toIcu(text), status);
    return U_FAILURE(status) ? text : UnicodeText::fromIcu(result);
}

bool isSpaceOrTab(QChar c) {
    return c == u' ' || c == u'\t';
}

// Counts the fewest insertions, deletions and replacements that turn one list into the other,
// keeping two rows of the table instead of all of them. For c, a, t against c, u, t the rows are 0
// 1 2 3, then 1 0 1 2, then 2 1 1 2, then 3 2 2 1, and the last cell gives 1.
template <typename Equal>
int editDistance(const QStringList& a, const QStringList& b, Equal equal) {
    if (a.isEmpty()) {
        return static_cast<int>(b.size());
    }
    if (b.isEmpty()) {
        return static_cast<int>(a.size());
    }
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j) {
        previous[j] = static_cast<int>(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = equal(a[i - 1], b[j - 1]) ? 0 : 1;
            current[size_t(j)] = std::min(
                {current[size_t(j - 1)] + 1, previous[size_t(j)] + 1, previous[size_t(j - 1)] + cost});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop; the older row is overwritten in the next pass.
        std::swap(previous, current);
    }
    return previous.back();
}

} // namespace

icu::UnicodeString UnicodeText::toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString UnicodeText::fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QList<qsizetype> UnicodeText::graphemeBoundaries(const QString& text) {
    QList<qsizetype> bounds;
    bounds.reserve(text.size() + 1);
    // The leading 0 is there even for empty text, so graphemeCount() can subtract one. An "e" with
    // a combining acute accent followed by "x" gives 0, 2, 3.
    bounds.append(0);
    if (text.isEmpty()) {
        return bounds;
    }
    icu::BreakIterator* iterator = characterIterator();
    if (iterator == nullptr) {
        // Without break rules fall back to code points.
        qsizetype i = 0;
        while (i < text.size()) {
            int width = 1;
            codePointAt(text, i, &width);
            i += width;
            bounds.append(i);
        }
        return bounds;
    }
    const icu::UnicodeString input = toIcu(text);
    iterator->setText(input);
    iterator->first();
    for (int32_t next = iterator->next(); next != icu::BreakIterator::DONE; next = iterator->next()) {
        bounds.append(next);
    }
    // Do not leave the iterator pointing at a string that is about to go away.
    iterator->setText(icu::UnicodeString());
    if (bounds.last() != text.size()) {
        bounds.append(text.size());
    }
    return bounds;
}

QStringList UnicodeText::graphemes(const QString& text) {
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    QStringList out;
    out.reserve(bounds.size() - 1);
    for (qsizetype i = 1; i < bounds.size(); ++i) {
        out.append(text.mid(bounds[i - 1], bounds[i] - bounds[i - 1]));
    }
    return out;
}

qsizetype UnicodeText::graphemeCount(const QString& text) {
    return graphemeBoundaries(text).size() - 1;
}

QString UnicodeText::lower(const QString& text) {
    icu::UnicodeString s = toIcu(text);
    s.toLower(icu::Locale::getRoot());
    return fromIcu(s);
}

// The result can be longer than the input ("ß" becomes "SS"), so indexes into the original do not
// carry over.
QString UnicodeText::upper(const QString& text) {
    icu::UnicodeString s = toIcu(text);
    s.toUpper(icu::Locale::getRoot());
    return fromIcu(s);
}

QString UnicodeText::foldCase(const QString& text) {
    icu::UnicodeString s = toIcu(text);
    s.foldCase(U_FOLD_CASE_DEFAULT);
    return fromIcu(s);
}

QString UnicodeText::nfc(const QString& text) {
    return normalized(text, &icu::Normalizer2::getNFCInstance);
}

// Recomposing at the end also restores text that decomposes into parts other than marks, such as
// Korean syllables. Letters without a decomposition, such as "ø", stay as they are.
QString UnicodeText::foldDiacritics(const QString& text) {
    const QString decomposed = normalized(text, &icu::Normalizer2::getNFDInstance);
    QString kept;
    kept.reserve(decomposed.size());
    qsizetype i = 0;
    while (i < decomposed.size()) {
        int width = 1;
        const char32_t c = codePointAt(decomposed, i, &width);
        if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) {
            kept.append(QStringView(decomposed).mid(i, width));
        }
        i += width;
    }
    return nfc(kept);
}

QStringList UnicodeText::alphanumericWords(const QString& text) {
    QStringList words;
    // -1 means that no word is open, so a run of separators adds no empty words. Marks count as
    // part of a word, which keeps a decomposed accented letter from splitting it.
    qsizetype start = -1;
    qsizetype i = 0;
    while (i < text.size()) {
        int width = 1;
        const bool inWord = isAlphanumeric(codePointAt(text, i, &width));
        if (inWord && start < 0) {
            start = i;
        } else if (!inWord && start >= 0) {
            words.append(text.mid(start, i - start));
            start = -1;
        }
        i += width;
    }
    // A word that reaches the end of the text has no separator after it to close it.
    if (start >= 0) {
        words.append(text.mid(start));
    }
    return words;
}

QString UnicodeText::trimSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text[start])) {
        ++start;
    }
    while (end > start && isSpaceOrTab(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QString UnicodeText::trimWhitespace(const QString& text) {
    // Every White_Space character is in the Basic Multilingual Plane, so a code unit test is exact.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhitespace(text[start].unicode())) {
        ++start;
    }
    while (end > start && isWhitespace(text[end - 1].unicode())) {
        --end;
    }
    return text.mid(start, end - start);
}

QString UnicodeText::escapeRegex(const QString& text) {
    static const QString metacharacters = QStringLiteral("\\*?+[](){}^$|./#-&~");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (metacharacters.contains(c)) {
            out.append(u'\\');
        }
        out.append(c);
    }
    return out;
}

QString UnicodeText::escapeTemplate(const QString& text) {
    QString out;
    out.reserve(text.size() + 4);
    // The loop reads the original text, so added backslashes are not escaped again: "$1" becomes
    // "\$1".
    for (const QChar c : text) {
        if (c == u'$' || c == u'\\') {
            out.append(u'\\');
        }
        out.append(c);
    }
    return out;
}

int UnicodeText::levenshtein(const QString& a, const QString& b) {
    return editDistance(graphemes(a), graphemes(b),
                        [](const QString& x, const QString& y) { return x == y; });
}

// Normalises each character once up front, so the distance routine can compare plain strings. A
// composed and a decomposed "é" are at distance 0 here but 1 in levenshtein().
int UnicodeText::canonicalLevenshtein(const QString& a, const QString& b) {
    QStringList left = graphemes(a);
    QStringList right = graphemes(b);
    for (QString& g : left) {
        g = nfc(g);
    }
    for (QString& g : right) {
        g = nfc(g);
    }
    return editDistance(left, right, [](const QString& x, const QString& y) { return x == y; });
}

// `index` must lie inside the text. The width is 1 or 2, so a loop that adds it moves forward even
// over an unpaired surrogate.
char32_t UnicodeText::codePointAt(const QString& text, qsizetype index, int* width) {
    const QChar c = text[index];
    if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate()) {
        if (width != nullptr) {
            *width = 2;
        }
        return QChar::surrogateToUcs4(c, text[index + 1]);
    }
    if (width != nullptr) {
        *width = 1;
    }
    return c.unicode();
}

bool UnicodeText::isWhitespace(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Differs from isLetter(): the Roman numeral sign "Ⅷ" is alphabetic, but its general category is a
// number.
bool UnicodeText::isAlphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool UnicodeText::isAlphanumeric(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool UnicodeText::isLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

} // namespace kelvo
