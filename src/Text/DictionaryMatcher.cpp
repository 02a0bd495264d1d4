/*
 * Rewrites a transcript in up to two passes. Fixes and snippets are first reduced to trimmed key
 * and value rules, which substitute() applies in one scan of the text. The optional fuzzy pass
 * then runs on that result: it takes the `to` side of the fixes as targets and tests each longer
 * word by Soundex code, length, spell checker and edit distance, in that order, from cheap to
 * costly. Nothing is kept between calls except the compiled word pattern.
 */
#include "Text/DictionaryMatcher.h"

#include "Text/IcuRegex.h"
#include "Text/LiteralAlternation.h"
#include "Text/SpellChecker.h"
#include "Text/UnicodeText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelvo {

namespace {

using Rule = std::pair<QString, QString>; // (trimmed key, value as stored)

// All keys, longest first, matched case-insensitively as one alternation, and a lower-cased
// lookup table for the values.
QString substitute(const QString& text, const QList<Rule>& storedOrder) {
    // `storedOrder` must keep the order of the user's list, because ties between keys are settled
    // by it.
    if (storedOrder.isEmpty() || text.isEmpty()) {
        return text;
    }
    QList<std::pair<qsizetype, Rule>> sorted;
    sorted.reserve(storedOrder.size());
    for (const Rule& rule : storedOrder) {
        sorted.append({UnicodeText::graphemeCount(rule.first), rule});
    }
    // Longer keys must come first, since an alternation takes the first key that fits: with "new
    // york" ahead of "new york city", the longer key would not get its turn. The stable sort keeps
    // stored order among keys of equal length, so of two keys differing only in case the later
    // stored one supplies the value.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });

    QStringList keys;
    keys.reserve(sorted.size());
    QHash<QString, QString> table;
    table.reserve(sorted.size());
    for (const auto& [length, rule] : sorted) {
        keys.append(rule.first);
        // Keys equal after lower-casing: the later one in sorted order wins.
        table.insert(UnicodeText::lower(rule.first), rule.second);
    }
    // Same matches as the case-insensitive pattern "key1|key2|…" in this order.
    const QList<LiteralAlternation::Match> matches = LiteralAlternation(keys).findAll(text);
    if (matches.isEmpty()) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    // `copied` marks the end of the input already handled, which relies on matches arriving in
    // text order without overlap. Inserted values are not scanned again: with "a" -> "b" and "b"
    // -> "c", the text "a" becomes "b", not "c".
    qsizetype copied = 0;
    for (const LiteralAlternation::Match& m : matches) {
        out.append(QStringView(text).mid(copied, m.start - copied));
        const QString matched = text.mid(m.start, m.end - m.start);
        const auto found = table.constFind(UnicodeText::lower(matched));
        // Case-insensitive matching can accept a spelling that lower-cases differently
        // ("ß" against "ss"); such a match stays as it is.
        out.append(found == table.constEnd() ? matched : *found);
        copied = m.end;
    }
    out.append(QStringView(text).mid(copied));
    return out;
}

// Expects an upper-case letter; a lower-case one would fall through to 0 like a vowel.
int soundexDigit(QChar letter) {
    switch (letter.unicode()) {
    case u'B':
    case u'F':
    case u'P':
    case u'V':
        return 1;
    case u'C':
    case u'G':
    case u'J':
    case u'K':
    case u'Q':
    case u'S':
    case u'X':
    case u'Z':
        return 2;
    case u'D':
    case u'T':
        return 3;
    case u'L':
        return 4;
    case u'M':
    case u'N':
        return 5;
    case u'R':
        return 6;
    default:
        return 0; // vowels, Y, H, W
    }
}

QString normalizeForFuzzy(const QString& text) {
    return UnicodeText::lower(UnicodeText::foldDiacritics(text));
}

} // namespace

QString DictionaryMatcher::applyReplacements(const QString& text,
                                             const std::vector<WordReplacement>& replacements, bool fuzzy,
                                             const SpellChecker& spellChecker) {
    const QString exact = applyExactReplacements(text, replacements);
    return fuzzy ? applyFuzzyTargets(exact, replacements, spellChecker) : exact;
}

QString DictionaryMatcher::applyExactReplacements(const QString& text,
                                                  const std::vector<WordReplacement>& replacements) {
    QList<Rule> rules;
    rules.reserve(replacements.size());
    for (const WordReplacement& r : replacements) {
        const QString key = UnicodeText::trimSpacesAndTabs(r.from);
        if (!key.isEmpty()) {
            // The value is kept untrimmed, so spaces around it reach the text.
            rules.append({key, r.to}); // an empty `to` deletes the matched text
        }
    }
    return substitute(text, rules);
}

QString DictionaryMatcher::applySnippets(const QString& text, const std::vector<Snippet>& snippets) {
    QList<Rule> rules;
    rules.reserve(snippets.size());
    for (const Snippet& s : snippets) {
        const QString key = UnicodeText::trimSpacesAndTabs(s.trigger);
        // Unlike a fix, a snippet with an empty expansion is skipped, so its trigger stays in the
        // text instead of being deleted.
        if (!key.isEmpty() && !s.expansion.isEmpty()) {
            rules.append({key, s.expansion});
        }
    }
    return substitute(text, rules);
}

QList<DictionaryMatcher::FuzzyTarget>
DictionaryMatcher::fuzzyTargets(const std::vector<WordReplacement>& replacements) {
    QList<FuzzyTarget> targets;
    QSet<QString> taken;
    for (const WordReplacement& r : replacements) {
        const QString text = UnicodeText::trimSpacesAndTabs(r.to);
        // Four characters is also the shortest word that applyFuzzyTargets() picks as a candidate.
        if (UnicodeText::graphemeCount(text) < 4) {
            continue;
        }
        const QString lowered = UnicodeText::lower(text);
        if (taken.contains(lowered)) {
            continue;
        }
        taken.insert(lowered);
        FuzzyTarget target;
        target.text = text;
        target.soundex = soundex(text);
        target.normalized = normalizeForFuzzy(text);
        target.normalizedLength = UnicodeText::graphemeCount(target.normalized);
        targets.append(std::move(target));
    }
    return targets;
}

QString DictionaryMatcher::applyFuzzyTargets(const QString& text,
                                             const std::vector<WordReplacement>& replacements,
                                             const SpellChecker& spellChecker) {
    const QList<FuzzyTarget> targets = fuzzyTargets(replacements);
    if (targets.isEmpty() || text.isEmpty()) {
        return text;
    }
    // Digits, hyphens and apostrophes end a candidate, as they are not letters.
    static const IcuRegex words(QStringLiteral("\\p{L}{4,}"));
    // The answer for a word depends only on the word, so repeated words are decided once.
    QHash<QString, std::optional<QString>> decided;
    return words.replaceEach(text, [&](const QString& word) {
        auto found = decided.constFind(word);
        if (found == decided.constEnd()) {
            // A word without a target is stored as nullopt, so a repeat of it does not reach the
            // spell checker again. Keys keep their case because the outcome can depend on it.
            found = decided.insert(word, fuzzyTarget(word, targets, spellChecker));
        }
        return found->value_or(word);
    });
}

std::optional<QString> DictionaryMatcher::fuzzyTarget(const QString& word, const QList<FuzzyTarget>& targets,
                                                      const SpellChecker& spellChecker) {
    // The code is empty for a word without Latin letters. It then equals the empty code of a
    // target such as "Москва", and only length and distance separate the two.
    const QString code = soundex(word);
    // Most words share no Soundex code with any target; they need nothing more.
    if (std::none_of(targets.begin(), targets.end(),
                     [&code](const FuzzyTarget& t) { return t.soundex == code; })) {
        return std::nullopt;
    }
    const QString normalized = normalizeForFuzzy(word);
    const qsizetype length = UnicodeText::graphemeCount(normalized);
    auto comparable = [&](const FuzzyTarget& t) {
        // This limit can be tighter than allowance(): a target of 10 characters accepts distance
        // 3, yet a word of 7 is already ruled out here.
        return t.soundex == code && std::abs(t.normalizedLength - length) <= 2;
    };
    // Only words the checker rejects are ever changed. Asking it is the dearest step, so it is
    // skipped when no target could be accepted anyway; the outcome is the same.
    if (std::none_of(targets.begin(), targets.end(), comparable)) {
        return std::nullopt;
    }
    if (!spellChecker.containsMisspelling(word)) {
        return std::nullopt;
    }
    for (const FuzzyTarget& target : targets) {
        if (!comparable(target)) {
            continue;
        }
        // "Kubernets" against the target "Kubernetes": both have code K165, the lengths are 9 and
        // 10, and the distance 1 is within allowance(10) = 3, so the target is returned.
        const int distance = levenshtein(normalized, target.normalized);
        if (distance == 0) {
            // Same letters: replace only when the spelling differs (case, diacritics).
            if (UnicodeText::nfc(word) != UnicodeText::nfc(target.text)) {
                return target.text;
            }
            // The word already is this target, so the search stops before a later, merely similar
            // target could replace it.
            return std::nullopt;
        }
        if (distance <= allowance(target.normalizedLength)) {
            return target.text;
        }
    }
    return std::nullopt;
}

QString DictionaryMatcher::soundex(const QString& text) {
    // Plain ASCII has no diacritics to fold and upper-cases letter by letter.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QString folded = ascii ? text.toUpper() : UnicodeText::upper(UnicodeText::foldDiacritics(text));
    QString letters;
    letters.reserve(folded.size());
    for (const QChar c : folded) {
        // Spaces, digits and letters outside A to Z are dropped, so a target of several words gets
        // one code over all its letters.
        if (c >= u'A' && c <= u'Z') {
            letters.append(c);
        }
    }
    if (letters.isEmpty()) {
        return QString();
    }
    QString code(letters[0]);
    // The first letter's digit counts as the previous one, so a second letter of the same group
    // adds nothing: "Pfister" gives P236, not P123.
    int previous = soundexDigit(letters[0]);
    for (qsizetype i = 1; i < letters.size(); ++i) {
        const QChar letter = letters[i];
        // H and W are skipped without touching `previous`, so equal digits on both sides of them
        // merge: in "Ashcraft" S and C yield a single 2, giving A261.
        if (letter == u'H' || letter == u'W') {
            continue;
        }
        const int digit = soundexDigit(letter);
        if (digit != 0 && digit != previous) {
            code.append(QChar(u'0' + digit));
        }
        if (code.size() == 4) {
            break;
        }
        // A vowel sets this to 0, so the same digit counts again after it: "Tymczak" gives T522,
        // where Z merges with C but K, after the A, adds another 2.
        previous = digit;
    }
    // Pads short codes: "Lee" becomes L000.
    code.append(QStringLiteral("000"));
    return code.left(4);
}

int DictionaryMatcher::levenshtein(const QString& a, const QString& b) {
    return UnicodeText::levenshtein(a, b);
}

int DictionaryMatcher::allowance(qsizetype normalizedLength) {
    // Length 4 gives 1.36 and so 1, length 5 gives 1.7 and so 2, length 8 gives 2.72 and so 3.
    const long rounded = std::lround(0.34 * static_cast<double>(normalizedLength));
    return rounded >= 1 ? static_cast<int>(rounded) : 1;
}

} // namespace kelvo
