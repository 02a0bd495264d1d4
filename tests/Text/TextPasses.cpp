/*
 * Sends one text through tidying, replacement, snippets, voice commands, language checks and word
 * training, and drops most results, since what counts is that the calls return. The output of the
 * first replacement feeds the snippet and edit distance calls. The sample rules and the
 * dictionary-backed checker are built once and shared by later calls, because tests run this
 * function thousands of times.
 */
#include "TextPasses.h"

#include "Text/DictionaryMatcher.h"
#include "Text/FakeSpellChecker.h"
#include "Text/HunspellSpellChecker.h"
#include "Text/LanguageLock.h"
#include "Text/TextTidy.h"
#include "Text/VoiceCommands.h"
#include "Text/WordTraining.h"

#include <memory>
#include <vector>

namespace kelvo::test {

namespace {

std::vector<WordReplacement> sampleFixes() {
    std::vector<WordReplacement> list;
    // Covers an empty value, a value that looks like regex references, a key equal to its value,
    // and non-ASCII keys.
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"k8s", u"Kubernetes"}, {u"open ai", u"OpenAI"}, {u"cat", u"$1 \\0"},  {u"um", u""},
        {u"é", u"e\u0301"},      {u"👍", u"+1"},           {u"Nadia", u"Nadia"}, {u"x", u"Nadège"},
    };
    for (const auto& [from, to] : pairs) {
        WordReplacement r;
        r.from = QString::fromUtf16(from);
        r.to = QString::fromUtf16(to);
        list.push_back(r);
    }
    return list;
}

std::vector<Snippet> sampleSnippets() {
    Snippet s;
    s.trigger = QStringLiteral("my address");
    s.expansion = QStringLiteral("12 Main Street\n$1");
    return {s};
}

const SpellChecker& hunspellOrFake() {
    // The lambda spells out its return type because its two branches return different pointer
    // types. When no Hunspell dictionary opens, the fake takes over and the run goes on.
    static const std::unique_ptr<SpellChecker> checker = []() -> std::unique_ptr<SpellChecker> {
        QString error;
        if (auto hunspell = HunspellSpellChecker::openDefault(&error)) {
            return hunspell;
        }
        return std::make_unique<FakeSpellChecker>();
    }();
    return *checker;
}

} // namespace

void runEveryTextPass(const QString& text) {
    static const std::vector<WordReplacement> fixes = sampleFixes();
    static const std::vector<Snippet> snippets = sampleSnippets();
    const FakeSpellChecker knowsNothing;

    TextTidy::apply(text, true, true);
    TextTidy::removeFillers(text);
    TextTidy::fixSpacingAndCaps(text);
    TextTidy::canonicalizeTerms(text);

    const QString fixed = DictionaryMatcher::applyReplacements(text, fixes, true, hunspellOrFake());
    DictionaryMatcher::applyReplacements(text, fixes, true, knowsNothing);
    DictionaryMatcher::applySnippets(fixed, snippets);
    hunspellOrFake().containsMisspelling(text);
    DictionaryMatcher::soundex(text);
    // The cost of an edit distance normally grows with the product of both lengths, so long inputs
    // are left out.
    if (text.size() < 64) {
        DictionaryMatcher::levenshtein(text, fixed);
        VoiceCommands::levenshtein(text, fixed);
    }

    VoiceCommands::voiceCommand(text);
    LanguageLock::forcedLanguageForMisdetect(text, {QStringLiteral("en"), QStringLiteral("ru")});
    LanguageLock::script(text);

    // Counts UTF-16 units, so the cut may split a surrogate pair and hand the training code an
    // unpaired half.
    const QString word = text.left(12);
    for (const TrainWordStep& step : WordTraining::steps(word)) {
        WordTraining::fromSentence(step.prompt, text, word);
    }
    QStringList captured;
    WordTraining::recordCapture(WordTraining::fromIsolated(text, word), hunspellOrFake(), captured);
}

} // namespace kelvo::test
