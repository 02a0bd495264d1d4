#pragma once

#include "Models/Mode.h"

#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace kelvo {

// The on-device clean-up run on every transcript before any AI clean-up: drops hesitation sounds,
// stutters and the stock phrases "you know" / "i mean" between commas, repairs spacing before
// punctuation, capitalises "I" and sentence starts, and writes well-known names in their official
// spelling. Deterministic and pure; no function fails.
class TextTidy {
public:
    TextTidy() = delete;

    // Runs the stages the mode switches on (`removeFillers`, `tidyText`; absent counts as off).
    static QString apply(const QString& text, const Mode& mode);
    // Runs removeFillers when `removeFillers` is set, then fixSpacingAndCaps and canonicalizeTerms
    // when `tidyText` is set. With both off the text comes back unchanged.
    static QString apply(const QString& text, bool removeFillers, bool tidyText);

    static QString removeFillers(const QString& text);
    static QString fixSpacingAndCaps(const QString& text);
    static QString canonicalizeTerms(const QString& text);

    // Hesitation sounds that are always dropped (lower case).
    static const QSet<QString>& fillerSounds();
    // Short words whose immediate repetition counts as a stutter (lower case).
    static const QSet<QString>& stutterWords();
    // (variant, canonical spelling) pairs, applied in this order, each to the result of the
    // previous ones.
    static const QList<std::pair<QString, QString>>& canonicalTerms();

private:
    static QString normalizeCommasAndSpaces(const QString& text);
    static QString capitalizeSentences(const QString& text);
};

} // namespace kelvo
