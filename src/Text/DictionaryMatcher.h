#pragma once

#include "Models/Snippet.h"
#include "Models/WordReplacement.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

class SpellChecker;

// Applies the user's dictionary fixes and snippets to a transcript. Every call works from the
// lists it is given (a snapshot of the settings) and rebuilds its pattern and tables; nothing is
// cached. No function fails: on any internal problem the text passes through unchanged.
class DictionaryMatcher {
public:
    DictionaryMatcher() = delete;

    // A dictionary target of the fuzzy pass: a fix's `to`, trimmed, with its precomputed forms.
    struct FuzzyTarget {
        QString text;                   // trimmed `to`, in its stored case
        QString soundex;                // soundex(text)
        QString normalized;             // diacritics folded, lower-cased
        qsizetype normalizedLength = 0; // user-perceived characters of `normalized`
    };

    // Exact, case-insensitive substitution of every fix (`from` -> `to`), then, when `fuzzy` is
    // set, the fuzzy pass that snaps misspelled words onto fix targets that sound and look alike.
    static QString applyReplacements(const QString& text, const std::vector<WordReplacement>& replacements,
                                     bool fuzzy, const SpellChecker& spellChecker);
    // The exact substitution alone (applyReplacements without the fuzzy pass).
    static QString applyExactReplacements(const QString& text,
                                          const std::vector<WordReplacement>& replacements);
    // Exact, case-insensitive substitution of every snippet trigger by its expansion.
    static QString applySnippets(const QString& text, const std::vector<Snippet>& snippets);

    // The fuzzy pass alone: every run of four or more letters that the spell checker rejects and
    // that has an acceptable target is replaced by that target.
    static QString applyFuzzyTargets(const QString& text, const std::vector<WordReplacement>& replacements,
                                     const SpellChecker& spellChecker);
    // Fuzzy targets in stored order: trimmed `to` of at least 4 characters, first spelling (ignoring
    // case) wins.
    static QList<FuzzyTarget> fuzzyTargets(const std::vector<WordReplacement>& replacements);
    // The target chosen for one candidate word, or nothing. The first acceptable target in list
    // order wins, not the closest one.
    static std::optional<QString> fuzzyTarget(const QString& word, const QList<FuzzyTarget>& targets,
                                              const SpellChecker& spellChecker);

    // American Soundex: four characters ("Robert" -> "R163"), or empty when the text has no letter
    // A to Z after folding diacritics.
    static QString soundex(const QString& text);
    // Edit distance over user-perceived characters, compared exactly.
    static int levenshtein(const QString& a, const QString& b);
    // Largest accepted edit distance for a target of `normalizedLength` characters:
    // 0.34 x length, rounded half away from zero, at least 1.
    static int allowance(qsizetype normalizedLength);
};

} // namespace kelvo
