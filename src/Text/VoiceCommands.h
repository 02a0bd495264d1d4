#pragma once

#include "Text/VoiceCommand.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kelvo {

// Recognises a dictation that is, as a whole, one of the spoken commands ("scratch that",
// "new line", "new paragraph", "send it" and their variants). Pure functions.
class VoiceCommands {
public:
    VoiceCommands() = delete;

    struct FuzzyReference {
        QString text;        // words joined without spaces
        int largestDistance; // largest edit distance that still counts
    };

    // The command the whole transcript stands for, or nothing: exact phrases first (after
    // lower-casing and reducing the text to its words), then, for at most three words of at most
    // 16 characters together, a fuzzy comparison with the "scratch that" references.
    static std::optional<VoiceCommand> voiceCommand(const QString& transcript);

    // Edit distance in user-perceived characters; canonically equivalent characters are equal.
    static int levenshtein(const QString& a, const QString& b);

    // Exact phrases per command, tested in this order.
    static const QList<std::pair<VoiceCommand, QStringList>>& phrases();
    // References for "scratch that", tested in this order.
    static const QList<FuzzyReference>& fuzzyReferences();
};

} // namespace kelvo
