/*
 * Follows a word through training and into the dictionary. The trimmed word is built into prompts,
 * and what was heard for each prompt is cleaned and reduced to a mis-hearing, an empty string or
 * nothing. That result goes to recordCapture, which returns the message to show and adds new
 * misspellings to a list owned by the caller. The second half checks the dictionary edits, which
 * turn a pair of words or a single term into a replacement entry or refuse it.
 */
#include "Text/WordTraining.h"

#include "QStringPrinter.h"
#include "Text/DictionaryEdits.h"
#include "Text/FakeSpellChecker.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

TEST(WordTraining, EightStepsAroundTheTrimmedWord) {
    const QList<TrainWordStep> steps = WordTraining::steps(u" \tNadia  "_qs);
    // An assertion, not an expectation, because the lines below index up to steps[7].
    ASSERT_EQ(steps.size(), WordTraining::stepCount);
    // In a sentence step the second value repeats the prompt as the text to compare with. The
    // single-word step at index 5 has none there and sets the final flag instead.
    EXPECT_EQ(steps[0], (TrainWordStep{u"I really like Nadia a lot."_qs, u"I really like Nadia a lot."_qs,
                                       u"Read this sentence aloud"_qs, false}));
    EXPECT_EQ(steps[4].prompt, u"My friends love Nadia so much."_qs);
    EXPECT_EQ(steps[5], (TrainWordStep{u"Nadia"_qs, std::nullopt, u"Now say just the word"_qs, true}));
    EXPECT_EQ(steps[7].label, u"Once more, just the word"_qs);
    // The index passed in counts from 0, the line shown counts from 1.
    EXPECT_EQ(WordTraining::progressLine(steps[0], 0), u"Read this sentence aloud — 1 of 8"_qs);
}

TEST(WordTraining, CleanKeepsLowerCasedAlphanumericWords) {
    // Punctuation separates words instead of vanishing, so "Don't" becomes the two words "don t".
    // Runs of separators shrink to one space.
    EXPECT_EQ(WordTraining::clean(u"  Don't   STOP, 2 Ünïcode…!"_qs), u"don t stop 2 ünïcode"_qs);
    // The combining accent stays with its letter and is not composed: both spellings of "é" come
    // out as they went in.
    EXPECT_EQ(WordTraining::clean(u"👍🏽 e\u0301t\u00e9"_qs), u"e\u0301t\u00e9"_qs);
    EXPECT_EQ(WordTraining::clean(u"..."_qs), u""_qs);
}

struct SentenceCase {
    QString heard;
    // Three outcomes: a word is a mis-hearing, an empty string means there is nothing to fix, and
    // no value means the attempt can't be used.
    std::optional<QString> variant;
};

TEST(WordTraining, FromSentenceFindsTheWordBetweenMatchingEnds) {
    const QString expected = u"I really like Nadia a lot."_qs;
    const std::vector<SentenceCase> cases = {
        {u"i really like nadia a lot"_qs, u""_qs},              // heard correctly
        {u"I really like Nadja, a lot."_qs, u"nadja"_qs},       // the mis-hearing
        {u"i really like nod ya a lot"_qs, std::nullopt},       // two words in its place
        {u"really like nadja a lot"_qs, std::nullopt},          // no common prefix
        {u"i really like nadja a"_qs, std::nullopt},            // no common suffix
        {u"i really like a lot"_qs, u""_qs},                    // the word went missing
        {u"I really like Nadia a lot."_qs, u""_qs},             // identical: heard correctly
        {u"i really like nadia a lot indeed"_qs, std::nullopt}, // no common suffix
        {u""_qs, std::nullopt},
        {u"i really like nadia nadia a lot"_qs, u""_qs}, // one word between matching ends
    };
    for (const SentenceCase& c : cases) {
        EXPECT_EQ(WordTraining::fromSentence(expected, c.heard, u"Nadia"_qs), c.variant)
            << c.heard.toStdString();
    }
    // Prefix and suffix never overlap when a word repeats around the gap.
    EXPECT_EQ(WordTraining::fromSentence(u"a b a"_qs, u"a a"_qs, u"b"_qs), u""_qs);
    // The only expected word can serve one end but not both, so the other end stays unmatched.
    EXPECT_EQ(WordTraining::fromSentence(u"a"_qs, u"a a"_qs, u"b"_qs), std::nullopt);
}

TEST(WordTraining, FromIsolatedTakesExactlyOneWord) {
    // Text that cleans to nothing, such as "?!", gives no value, not the empty string that stands
    // for a correct hearing.
    const std::vector<SentenceCase> cases = {
        {u"Nadja."_qs, u"nadja"_qs}, {u"Nadia"_qs, u""_qs},    {u"na dia"_qs, std::nullopt},
        {u""_qs, std::nullopt},      {u"?!"_qs, std::nullopt}, {u"NADIA!"_qs, u""_qs},
    };
    for (const SentenceCase& c : cases) {
        EXPECT_EQ(WordTraining::fromIsolated(c.heard, u"Nadia"_qs), c.variant) << c.heard.toStdString();
    }
}

TEST(WordTraining, RecordCaptureCollectsOnlyNewMisspellings) {
    // The fake checker is given the words that count as real.
    const FakeSpellChecker spell({u"nadir"_qs});
    // Carried through all the calls below, so their order matters.
    QStringList captured;
    EXPECT_EQ(WordTraining::recordCapture(std::nullopt, spell, captured),
              u"Couldn’t use that one — moving on."_qs);
    EXPECT_EQ(WordTraining::recordCapture(u""_qs, spell, captured), u"Heard it correctly."_qs);
    EXPECT_EQ(WordTraining::recordCapture(u"nadir"_qs, spell, captured),
              u"Heard a real word (“nadir”) — skipped so you can still say it."_qs);
    EXPECT_EQ(WordTraining::recordCapture(u"nadja"_qs, spell, captured), u"Heard “nadja” — added."_qs);
    // A repeat gets the same message, but the list checked below still holds the word once.
    EXPECT_EQ(WordTraining::recordCapture(u"nadja"_qs, spell, captured), u"Heard “nadja” — added."_qs);
    EXPECT_EQ(captured, QStringList{u"nadja"_qs});
}

TEST(WordTraining, SummaryTexts) {
    EXPECT_EQ(WordTraining::summaryTitle(1), u"Tap Done to save 1 fix:"_qs);
    EXPECT_EQ(WordTraining::summaryTitle(2), u"Tap Done to save 2 fixes:"_qs);
    EXPECT_EQ(WordTraining::summaryLine(u"nadja"_qs, u"Nadia"_qs), u"“nadja”  →  Nadia"_qs);
    EXPECT_EQ(WordTraining::nothingToSaveSummary(u"Nadia"_qs),
              u"Voxtrel already hears “Nadia” correctly — no fixes to save."_qs);
}

// ---- dictionary edits ------------------------------------------------------------------------

std::vector<WordReplacement> oneFix(const QString& from, const QString& to) {
    WordReplacement r;
    r.from = from;
    r.to = to;
    return {r};
}

TEST(DictionaryEdits, LearnedReplacementSkipsRealWordsAndDuplicates) {
    const FakeSpellChecker spell({u"nadir"_qs});
    // Upper case on purpose: the "natia" refused below must match this entry regardless of case.
    const auto existing = oneFix(u"NATIA"_qs, u"Nadia"_qs);

    const auto learned =
        DictionaryEdits::learnedReplacement(existing, u"  nadja\n"_qs, u"\tNadia "_qs, spell);
    // Stops the test before the optional is dereferenced.
    ASSERT_TRUE(learned.has_value());
    EXPECT_EQ(learned->from, u"nadja"_qs);
    EXPECT_EQ(learned->to, u"Nadia"_qs);
    EXPECT_FALSE(learned->id.isNull());

    EXPECT_FALSE(DictionaryEdits::learnedReplacement(existing, u"natia"_qs, u"Nadia"_qs, spell)); // exists
    // The two sides differ only in case, so there would be nothing to replace.
    EXPECT_FALSE(DictionaryEdits::learnedReplacement(existing, u"Nadia"_qs, u"nadia"_qs, spell)); // same word
    EXPECT_FALSE(DictionaryEdits::learnedReplacement(existing, u"nadir"_qs, u"Nadia"_qs, spell)); // real word
    EXPECT_FALSE(DictionaryEdits::learnedReplacement(existing, u" "_qs, u"Nadia"_qs, spell));
    EXPECT_FALSE(DictionaryEdits::learnedReplacement(existing, u"nadja"_qs, u"\n"_qs, spell));
}

TEST(DictionaryEdits, DictionaryTermMapsTheTermToItself) {
    // Mapping a word to itself is the point here, whereas learnedReplacement refuses such a pair.
    const auto term = DictionaryEdits::dictionaryTerm({}, u"  Kubernetes "_qs);
    ASSERT_TRUE(term.has_value());
    EXPECT_EQ(term->from, u"Kubernetes"_qs);
    EXPECT_EQ(term->to, u"Kubernetes"_qs);
    // The entry just made is passed as the existing list, and a term differing only in case counts
    // as present.
    EXPECT_FALSE(DictionaryEdits::dictionaryTerm({*term}, u"kubernetes"_qs));
    EXPECT_FALSE(DictionaryEdits::dictionaryTerm({}, u" \t\n"_qs));
}

} // namespace
} // namespace kelvo
