// Time of the whole on-device chain a finished dictation goes through: dictionary fixes with the
// fuzzy pass (Hunspell en_US), snippets, then tidy with both switches on, for a 1,000-word
// transcript with 200 fixes and 50 snippets.
#include "Text/DictionaryMatcher.h"
#include "Text/HunspellSpellChecker.h"
#include "Text/TextTidy.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace kelvo {
namespace {

// Letters alternate, consonants at even positions and vowels at odd ones, so length 5 gives a
// shape like "bacad". Both length bounds are inclusive. Every call advances the shared generator,
// so an added or removed call changes all the words drawn after it.
QString pseudoWord(std::mt19937& rng, int minLength, int maxLength) {
    static const QString consonants = QStringLiteral("bcdfgklmnprstvz");
    static const QString vowels = QStringLiteral("aeiou");
    std::uniform_int_distribution<int> length(minLength, maxLength);
    QString word;
    for (int i = 0, n = length(rng); i < n; ++i) {
        const QString& set = i % 2 == 0 ? consonants : vowels;
        word.append(set[std::uniform_int_distribution<qsizetype>(0, set.size() - 1)(rng)]);
    }
    return word;
}

struct Workload {
    QString transcript;
    std::vector<WordReplacement> fixes;
    std::vector<Snippet> snippets;
};

// The fixed seed gives every benchmark of a run the same fixes, snippets and transcript, which
// keeps their times comparable.
Workload makeWorkload() {
    std::mt19937 rng(42);
    Workload w;
    for (int i = 0; i < 200; ++i) {
        WordReplacement r;
        r.from = pseudoWord(rng, 5, 10);
        QString to = pseudoWord(rng, 5, 10);
        // Indexing the first letter is valid because the word has at least 5 letters.
        to[0] = to[0].toUpper();
        r.to = to;
        w.fixes.push_back(r);
    }
    for (int i = 0; i < 50; ++i) {
        Snippet s;
        s.trigger = QStringLiteral("insert ") + pseudoWord(rng, 4, 7);
        s.expansion = QStringLiteral("Expanded text number %1, with a second line\nand more.").arg(i);
        w.snippets.push_back(s);
    }
    const QStringList common =
        QString(
            QStringLiteral(
                "the plan is fine and we should ship it this week because um the customers asked for it "
                "I think so too uh you know the team was working on the new release with github and chat gpt "
                "but the the tests were slow so we fixed them. then we moved on to the next thing, right?"))
            .split(u' ');
    std::uniform_int_distribution<int> pickCommon(0, int(common.size()) - 1);
    std::uniform_int_distribution<int> pickFix(0, int(w.fixes.size()) - 1);
    std::uniform_int_distribution<int> pickSnippet(0, int(w.snippets.size()) - 1);
    QStringList words;
    // The loop counts words and not rounds, because a snippet trigger adds two words in one round.
    // Rounds 0 to 989 give 990 entries, and the triggers at 50, 150, up to 950 add 10 more, which
    // makes exactly 1000 words. The same rounds hold 25 exact fixes and 25 near misses. Triggers
    // fall on even rounds and the other two on odd ones, so the branches never compete.
    for (int i = 0; words.size() < 1000; ++i) {
        if (i % 40 == 7) {
            words.append(w.fixes[pickFix(rng)].from); // an exact fix
        } else if (i % 40 == 19) {
            // Swapping the last letter for an x keeps the length and changes one letter: "Bacad"
            // becomes "bacax". As pseudoWord has no x in its alphabets, the result always differs
            // from the target.
            QString near = w.fixes[pickFix(rng)].to.toLower(); // a near miss for the fuzzy pass
            near.chop(1);
            near.append(u'x');
            words.append(near);
        } else if (i % 100 == 50) {
            words.append(w.snippets[pickSnippet(rng)].trigger.split(u' '));
        } else {
            words.append(common[pickCommon(rng)]);
        }
    }
    w.transcript = words.join(u' ');
    return w;
}

// The dictionary and the workload are set up before the timed loop, so only the three text steps
// are measured. Each iteration starts again from the untouched transcript.
void onDeviceChain(benchmark::State& state) {
    QString error;
    const auto spell = HunspellSpellChecker::openDefault(&error);
    if (!spell) {
        // The return must follow, since the code below dereferences the checker.
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    const Workload w = makeWorkload();
    for (auto _ : state) {
        QString text = DictionaryMatcher::applyReplacements(w.transcript, w.fixes, true, *spell);
        text = DictionaryMatcher::applySnippets(text, w.snippets);
        text = TextTidy::apply(text, true, true);
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel("1000 words, 200 fixes, 50 snippets");
}
BENCHMARK(onDeviceChain)->Unit(benchmark::kMillisecond);

// This is the first step of onDeviceChain with the fuzzy switch off.
void exactFixesOnly(benchmark::State& state) {
    const Workload w = makeWorkload();
    const auto spell = HunspellSpellChecker::openDefault(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DictionaryMatcher::applyReplacements(w.transcript, w.fixes, false, *spell));
    }
}
BENCHMARK(exactFixesOnly)->Unit(benchmark::kMillisecond);

// Here the transcript still holds the words that the exact fixes would replace.
void fuzzyPassOnly(benchmark::State& state) {
    const Workload w = makeWorkload();
    const auto spell = HunspellSpellChecker::openDefault(nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DictionaryMatcher::applyFuzzyTargets(w.transcript, w.fixes, *spell));
    }
}
BENCHMARK(fuzzyPassOnly)->Unit(benchmark::kMillisecond);

void snippetsOnly(benchmark::State& state) {
    const Workload w = makeWorkload();
    for (auto _ : state) {
        benchmark::DoNotOptimize(DictionaryMatcher::applySnippets(w.transcript, w.snippets));
    }
}
BENCHMARK(snippetsOnly)->Unit(benchmark::kMillisecond);

// Like the other single steps this takes the raw transcript, not the output of the step before, so
// the separate times need not add up to that of the chain.
void tidyOnly(benchmark::State& state) {
    const Workload w = makeWorkload();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextTidy::apply(w.transcript, true, true));
    }
}
BENCHMARK(tidyOnly)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvo

BENCHMARK_MAIN();
