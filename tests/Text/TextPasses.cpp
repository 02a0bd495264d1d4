#include "TextPasses.h"

#include "Text/DictionaryMatcher.h"
#include "Text/FakeSpellChecker.h"
#include "Text/HunspellSpellChecker.h"
#include "Text/TextTidy.h"

#include <memory>

namespace kelvo::test {

namespace {

QList<WordReplacement> sampleFixes() {
    QList<WordReplacement> list;
    const std::pair<const char16_t*, const char16_t*> pairs[] = {
        {u"k8s", u"Kubernetes"}, {u"open ai", u"OpenAI"}, {u"cat", u"$1 \\0"},  {u"um", u""},
        {u"é", u"e\u0301"},      {u"👍", u"+1"},           {u"Nadia", u"Nadia"}, {u"x", u"Nadège"},
    };
    for (const auto& [from, to] : pairs) {
        WordReplacement r;
        r.from = QString::fromUtf16(from);
        r.to = QString::fromUtf16(to);
        list.append(r);
    }
    return list;
}

QList<Snippet> sampleSnippets() {
    Snippet s;
    s.trigger = QStringLiteral("my address");
    s.expansion = QStringLiteral("12 Main Street\n$1");
    return {s};
}

const SpellChecker& hunspellOrFake() {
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
    static const QList<WordReplacement> fixes = sampleFixes();
    static const QList<Snippet> snippets = sampleSnippets();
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
    if (text.size() < 64) {
        DictionaryMatcher::levenshtein(text, fixed);
    }
}

} // namespace kelvo::test
