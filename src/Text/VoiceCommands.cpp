/*
 * Reduces a transcript to lower-cased words and looks up the whole of it, first among exact
 * phrases and then, if it is short, against run-together spellings with a small edit allowance.
 * The fuzzy stage can only yield scratchThat; the other commands need an exact phrase.
 */
#include "Text/VoiceCommands.h"

#include "Text/UnicodeText.h"

namespace kelvo {

const QList<std::pair<VoiceCommand, QStringList>>& VoiceCommands::phrases() {
    static const QList<std::pair<VoiceCommand, QStringList>> table{
        {VoiceCommand::scratchThat,
         {QStringLiteral("scratch that"), QStringLiteral("scratch that one"), QStringLiteral("scrap that"),
          QStringLiteral("delete that"), QStringLiteral("undo that")}},
        {VoiceCommand::newLine, {QStringLiteral("new line"), QStringLiteral("newline")}},
        {VoiceCommand::newParagraph, {QStringLiteral("new paragraph"), QStringLiteral("new para")}},
        {VoiceCommand::send,
         {QStringLiteral("send it"), QStringLiteral("send message"), QStringLiteral("send this"),
          QStringLiteral("send that"), QStringLiteral("press enter"), QStringLiteral("hit enter"),
          QStringLiteral("press return")}},
    };
    return table;
}

const QList<VoiceCommands::FuzzyReference>& VoiceCommands::fuzzyReferences() {
    static const QList<FuzzyReference> references{
        {QStringLiteral("scratchthat"), 2}, {QStringLiteral("scratchthatone"), 2},
        {QStringLiteral("scrapthat"), 1},   {QStringLiteral("deletethat"), 1},
        {QStringLiteral("undothat"), 1},
    };
    return references;
}

std::optional<VoiceCommand> VoiceCommands::voiceCommand(const QString& transcript) {
    const QStringList words = UnicodeText::alphanumericWords(UnicodeText::lower(transcript));
    const QString phrase = words.join(u' ');
    // An empty phrase is in no list, so a transcript without words falls through to the check
    // below.
    for (const auto& [command, texts] : phrases()) {
        if (texts.contains(phrase)) {
            return command;
        }
    }
    if (words.isEmpty() || words.size() > 3) {
        return std::nullopt;
    }
    const QString joined = words.join(QString());
    // The longest reference has 14 characters and allows 2 edits, so nothing above 16 could match.
    // A longer reference needs a higher limit here.
    if (UnicodeText::graphemeCount(joined) > 16) {
        return std::nullopt;
    }
    for (const FuzzyReference& reference : fuzzyReferences()) {
        // "scratch hat" joins to "scratchhat", one insertion away from "scratchthat", and so
        // passes the limit of 2.
        if (levenshtein(joined, reference.text) <= reference.largestDistance) {
            return VoiceCommand::scratchThat;
        }
    }
    return std::nullopt;
}

int VoiceCommands::levenshtein(const QString& a, const QString& b) {
    return UnicodeText::canonicalLevenshtein(a, b);
}

} // namespace kelvo
