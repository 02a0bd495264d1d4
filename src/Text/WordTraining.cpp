/*
 * Builds the prompts for teaching a word and turns what was heard at each step into a possible
 * mis-hearing. A transcript goes through fromSentence() or fromIsolated(), and the result goes to
 * recordCapture(), which picks the status line and may extend the caller's list. Both extractors
 * speak the same three-way language: nothing means unusable, empty text means no mis-hearing, and
 * other text is the mis-hearing in cleaned form. No state is kept here between steps.
 */
#include "Text/WordTraining.h"

#include "Text/SpellChecker.h"
#include "Text/UnicodeText.h"

namespace kelvo {

// The word stands inside each sentence with other words on both sides, because fromSentence()
// needs a match before and after it. The number of entries must stay equal to stepCount, which
// progressLine() shows as the total.
QList<TrainWordStep> WordTraining::steps(const QString& word) {
    const QString w = UnicodeText::trimSpacesAndTabs(word);
    const QString read = QStringLiteral("Read this sentence aloud");
    auto sentence = [&read](const QString& text) { return TrainWordStep{text, text, read, false}; };
    return {
        sentence(QStringLiteral("I really like ") + w + QStringLiteral(" a lot.")),
        sentence(QStringLiteral("We all use ") + w + QStringLiteral(" every day.")),
        sentence(QStringLiteral("I think ") + w + QStringLiteral(" is very good.")),
        sentence(QStringLiteral("They often sell ") + w + QStringLiteral(" in stores.")),
        sentence(QStringLiteral("My friends love ") + w + QStringLiteral(" so much.")),
        TrainWordStep{w, std::nullopt, QStringLiteral("Now say just the word"), true},
        TrainWordStep{w, std::nullopt, QStringLiteral("Say the word again"), true},
        TrainWordStep{w, std::nullopt, QStringLiteral("Once more, just the word"), true},
    };
}

QString WordTraining::clean(const QString& text) {
    return UnicodeText::alphanumericWords(UnicodeText::lower(text)).join(u' ');
}

// Both sides are cleaned before comparing, so case and punctuation around the word do not count as
// a mis-hearing.
std::optional<QString> WordTraining::fromIsolated(const QString& heard, const QString& word) {
    const QString h = clean(heard);
    if (h.isEmpty() || h.contains(u' ')) {
        return std::nullopt;
    }
    if (h == clean(word)) {
        return QString(u""_qs);
    }
    return h;
}

std::optional<QString> WordTraining::fromSentence(const QString& expected, const QString& heard,
                                                  const QString& word) {
    const QString cleanExpected = clean(expected);
    const QString cleanHeard = clean(heard);
    if (cleanExpected.isEmpty() || cleanHeard.isEmpty()) {
        return std::nullopt;
    }
    const QStringList e = cleanExpected.split(u' ');
    const QStringList h = cleanHeard.split(u' ');
    qsizetype prefix = 0;
    while (prefix < std::min(e.size(), h.size()) && e[prefix] == h[prefix]) {
        ++prefix;
    }
    if (prefix == e.size() && h.size() == e.size()) {
        // The whole sentence was heard as expected, the word included.
        return QString(u""_qs);
    }
    qsizetype suffix = 0;
    if (prefix != e.size()) {
        // The limit keeps the suffix from reusing words the prefix has already claimed. If "i
        // think is very good" was heard, the suffix stops at 3 and the middle is empty, not
        // negative in length.
        const qsizetype limit = std::min(e.size() - prefix, h.size() - prefix);
        while (suffix < limit && e[e.size() - 1 - suffix] == h[h.size() - 1 - suffix]) {
            ++suffix;
        }
    }
    // Without an anchor on both sides, the place of the word is unknown. This also rejects a full
    // match followed by extra words, since the suffix is then left at 0.
    if (prefix == 0 || suffix == 0) {
        return std::nullopt;
    }
    const QStringList middle = h.mid(prefix, h.size() - suffix - prefix);
    if (middle.isEmpty()) {
        return QString(u""_qs);
    }
    if (middle.size() == 1) {
        return middle.first() == clean(word) ? QString(u""_qs) : middle.first();
    }
    return std::nullopt;
}

// The checks run in order: `variant` must hold a value before it is read, and empty text is
// settled before the spell checker is asked. `captured` changes only on the last path, and a
// repeated mis-hearing gets the same note without a second entry.
QString WordTraining::recordCapture(const std::optional<QString>& variant, const SpellChecker& spellChecker,
                                    QStringList& captured) {
    if (!variant) {
        return unusableNote();
    }
    if (variant->isEmpty()) {
        return heardCorrectlyNote();
    }
    if (!spellChecker.containsMisspelling(*variant)) {
        // Not collected, so the user can still dictate that real word.
        return realWordNote(*variant);
    }
    if (!captured.contains(*variant)) {
        captured.append(*variant);
    }
    return addedNote(*variant);
}

QString WordTraining::title() {
    return QStringLiteral("Teach a word");
}

QString WordTraining::explanation() {
    return QStringLiteral(
        "Type the correct spelling, then read each sentence aloud naturally. Voxtrel learns how it "
        "mishears the word and adds fixes (and it also corrects close-sounding mis-hearings "
        "automatically). Tap Done to save, or Cancel to discard.");
}

QString WordTraining::wordPlaceholder() {
    return QStringLiteral("Type a word…");
}

// `stepIndex` counts from 0, so the first step reads "1 of 8". The label is joined after the
// numbers are filled in, so a "%1" inside it would stay as it is.
QString WordTraining::progressLine(const TrainWordStep& step, int stepIndex) {
    return step.label + QStringLiteral(" — %1 of %2").arg(stepIndex + 1).arg(stepCount);
}

QString WordTraining::processingText() {
    return QStringLiteral("Processing…");
}

QString WordTraining::recordingText() {
    return QStringLiteral("Recording…");
}

QString WordTraining::idleStatus() {
    return QStringLiteral("Press Enter for the next one — no clicking needed.");
}

QString WordTraining::recordingFailedNote() {
    return QStringLiteral("Couldn't start recording — check Microphone permission.");
}

QString WordTraining::unusableNote() {
    return QStringLiteral("Couldn’t use that one — moving on.");
}

QString WordTraining::heardCorrectlyNote() {
    return QStringLiteral("Heard it correctly.");
}

QString WordTraining::realWordNote(const QString& variant) {
    return QStringLiteral("Heard a real word (“") + variant +
           QStringLiteral("”) — skipped so you can still say it.");
}

QString WordTraining::addedNote(const QString& variant) {
    return QStringLiteral("Heard “") + variant + QStringLiteral("” — added.");
}

// The plural ending depends on the count: 1 gives "1 fix:", while 3 gives "3 fixes:".
QString WordTraining::summaryTitle(qsizetype fixCount) {
    return QStringLiteral("Tap Done to save %1 fix%2:")
        .arg(fixCount)
        .arg(fixCount == 1 ? QString() : u"es"_qs);
}

QString WordTraining::summaryLine(const QString& misHearing, const QString& word) {
    return QStringLiteral("“") + misHearing + QStringLiteral("”  →  ") + UnicodeText::trimSpacesAndTabs(word);
}

QString WordTraining::nothingToSaveSummary(const QString& word) {
    return QStringLiteral("Voxtrel already hears “") + UnicodeText::trimSpacesAndTabs(word) +
           QStringLiteral("” correctly — no fixes to save.");
}

} // namespace kelvo
