#pragma once

#include <QString>

namespace kelvo {

// English spell checking, as far as the dictionary fixes and word training need it: whether a text
// holds a word the checker does not know. Real words are never turned into fixes.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;

    // True when at least one word of `text` is not a correctly spelled English word. A text without
    // words (empty, digits, punctuation) contains no misspelling.
    virtual bool containsMisspelling(const QString& text) const = 0;
};

} // namespace kelvo
