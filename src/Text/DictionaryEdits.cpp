/*
 * Builds the fix to append for a learned correction or a known term, or returns nothing when the
 * input is blank or its `from` is already taken; the caller's list is only read.
 */
#include "Text/DictionaryEdits.h"

#include "Text/SpellChecker.h"
#include "Text/UnicodeText.h"

#include <algorithm>

namespace kelvo {

namespace {

bool hasFixFrom(const std::vector<WordReplacement>& existing, const QString& from) {
    return std::any_of(existing.begin(), existing.end(), [&from](const WordReplacement& r) {
        return DictionaryEdits::equalIgnoringCase(r.from, from);
    });
}

} // namespace

// Normalizes after folding, so composed and decomposed accents compare equal. Full folding can
// change the length: "Straße" and "STRASSE" both become "strasse".
bool DictionaryEdits::equalIgnoringCase(const QString& a, const QString& b) {
    return UnicodeText::nfc(UnicodeText::foldCase(a)) == UnicodeText::nfc(UnicodeText::foldCase(b));
}

std::optional<WordReplacement>
DictionaryEdits::learnedReplacement(const std::vector<WordReplacement>& existing, const QString& from,
                                    const QString& to, const SpellChecker& spellChecker) {
    const QString f = UnicodeText::trimWhitespace(from);
    const QString t = UnicodeText::trimWhitespace(to);
    if (f.isEmpty() || t.isEmpty() || equalIgnoringCase(f, t)) {
        return std::nullopt;
    }
    // The checker sees the whole trimmed text, so a phrase qualifies as soon as one of its words
    // is misspelled.
    if (!spellChecker.containsMisspelling(f) || hasFixFrom(existing, f)) {
        return std::nullopt;
    }
    WordReplacement fix;
    fix.from = f;
    fix.to = t;
    return fix;
}

std::optional<WordReplacement> DictionaryEdits::dictionaryTerm(const std::vector<WordReplacement>& existing,
                                                               const QString& term) {
    const QString t = UnicodeText::trimWhitespace(term);
    if (t.isEmpty() || hasFixFrom(existing, t)) {
        return std::nullopt;
    }
    // With both sides equal, exact substitution still restores the stored case: the term "Kelvo"
    // turns "kelvo" into "Kelvo".
    WordReplacement fix;
    fix.from = t;
    fix.to = t;
    return fix;
}

} // namespace kelvo
