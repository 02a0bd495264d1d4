#pragma once

#include "Models/WordReplacement.h"

#include <QString>

#include <optional>
#include <vector>

namespace kelvo {

class SpellChecker;

// Decides which dictionary fix a learning step or a known term adds to the user's list. The
// settings store appends the result and writes the list. Pure functions.
class DictionaryEdits {
public:
    DictionaryEdits() = delete;

    // The fix that teaches `from` -> `to` (both trimmed of white space and line breaks), or nothing
    // when either is empty, they are equal ignoring case, `from` is a correctly spelled English
    // word (real words never become fixes), or a fix with the same `from` (ignoring case) exists.
    static std::optional<WordReplacement> learnedReplacement(const std::vector<WordReplacement>& existing,
                                                             const QString& from, const QString& to,
                                                             const SpellChecker& spellChecker);

    // A fix from the term to itself (trimmed), which changes nothing in the exact pass but is a
    // target of the fuzzy pass; nothing when the term is blank or a fix with that `from` (ignoring
    // case) exists.
    static std::optional<WordReplacement> dictionaryTerm(const std::vector<WordReplacement>& existing,
                                                         const QString& term);

    // Whether two texts are equal ignoring case (full case folding).
    static bool equalIgnoringCase(const QString& a, const QString& b);
};

} // namespace kelvo
