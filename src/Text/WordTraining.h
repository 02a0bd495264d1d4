#pragma once

#include "Text/TrainWordStep.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvo {

class SpellChecker;

// The platform-free logic of "Teach a word": the eight steps, finding what the recogniser wrote in
// place of the word, deciding what to collect, and the sheet's texts. Pure functions.
class WordTraining {
public:
    WordTraining() = delete;

    static constexpr int stepCount = 8;

    // The eight steps for a word (trimmed of spaces and tabs): five sentences, then the word alone
    // three times.
    static QList<TrainWordStep> steps(const QString& word);

    // Lower-cased words of the text (runs of letters, marks and digits) joined by single spaces.
    static QString clean(const QString& text);

    // For a step where only the word is said: the mis-hearing, the empty text when the word was
    // heard correctly, or nothing when nothing or more than one word was heard.
    static std::optional<QString> fromIsolated(const QString& heard, const QString& word);

    // For a sentence step: the one heard word between the parts that match the expected sentence
    // at both ends; the empty text when it is the word or missing; nothing when the sentence cannot
    // be aligned on both sides or more than one word stands in its place.
    static std::optional<QString> fromSentence(const QString& expected, const QString& heard,
                                               const QString& word);

    // Decides what a capture yields: appends a new mis-hearing to `captured` (unless it is already
    // there or is a real English word) and returns the status line to show.
    static QString recordCapture(const std::optional<QString>& variant, const SpellChecker& spellChecker,
                                 QStringList& captured);

    // Texts of the sheet.
    static QString title();
    static QString explanation();
    static QString wordPlaceholder();
    static QString progressLine(const TrainWordStep& step, int stepIndex);
    static QString processingText();
    static QString recordingText();
    static QString idleStatus();
    static QString recordingFailedNote();
    static QString unusableNote();
    static QString heardCorrectlyNote();
    static QString realWordNote(const QString& variant);
    static QString addedNote(const QString& variant);
    static QString summaryTitle(qsizetype fixCount);
    static QString summaryLine(const QString& misHearing, const QString& word);
    static QString nothingToSaveSummary(const QString& word);
};

} // namespace kelvo
