/*
 * Checks how text is rewritten from lists of fixes and snippets, first by literal,
 * case-insensitive matching and then by an optional fuzzy pass. Table rows carry plain string
 * pairs, which small helpers turn into the lists the matcher takes. A fake spell checker lets a
 * test choose the known words and count the questions asked. The last tests pin Soundex codes,
 * edit distances and allowances, and those numbers explain which fuzzy rows match.
 */
#include "Text/DictionaryMatcher.h"

#include "QStringPrinter.h"
#include "Text/FakeSpellChecker.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

// Keeps the order of the pairs because results depend on it: of two keys that differ only in case
// the later one decides, while the fuzzy pass takes the first target that fits.
std::vector<WordReplacement> fixes(const std::vector<std::pair<QString, QString>>& pairs) {
    std::vector<WordReplacement> list;
    for (const auto& [from, to] : pairs) {
        WordReplacement r;
        r.from = from;
        r.to = to;
        list.push_back(r);
    }
    return list;
}

std::vector<Snippet> snippets(const std::vector<std::pair<QString, QString>>& pairs) {
    std::vector<Snippet> list;
    for (const auto& [trigger, expansion] : pairs) {
        Snippet s;
        s.trigger = trigger;
        s.expansion = expansion;
        list.push_back(s);
    }
    return list;
}

struct ExactCase {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // just letters, digits or underscores.
    const char* name;
    std::vector<std::pair<QString, QString>> rules;
    QString input;
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExactCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const ExactCase& c, std::ostream* os) {
    *os << c.name;
}
std::string exactCaseName(const testing::TestParamInfo<ExactCase>& info) {
    return info.param.name;
}

// ---- exact fixes -----------------------------------------------------------------------------

class ExactReplacements : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactReplacements, GiveExpectedText) {
    const FakeSpellChecker spell;
    const ExactCase& c = GetParam();
    EXPECT_EQ(DictionaryMatcher::applyReplacements(c.input, fixes(c.rules), /*fuzzy=*/false, spell),
              c.expected);
}

// The leftmost match wins before length counts: with keys ab and bcd, abcd matches ab at 0, the
// search goes on at c, and the result is Xcd. At one start the longer key wins, so new york city
// gives NYC. Length is counted in user-perceived characters, so e and e plus U+0301 tie at 1; the
// first listed wins and the accent stays behind the new E.
INSTANTIATE_TEST_SUITE_P(
    Table, ExactReplacements,
    testing::Values(
        ExactCase{"CaseInsensitive",
                  {{u"open ai"_qs, u"OpenAI"_qs}},
                  u"I use Open AI daily"_qs,
                  u"I use OpenAI daily"_qs},
        ExactCase{"LongestKeyFirst",
                  {{u"new york"_qs, u"New York"_qs}, {u"new york city"_qs, u"NYC"_qs}},
                  u"new york city is big, new york too"_qs,
                  u"NYC is big, New York too"_qs},
        ExactCase{"NoWordBoundary", {{u"cat"_qs, u"dog"_qs}}, u"concatenate"_qs, u"condogenate"_qs},
        ExactCase{
            "BlankKeyIgnored", {{u"   "_qs, u"x"_qs}, {u"\t"_qs, u"y"_qs}}, u"a   b\tc"_qs, u"a   b\tc"_qs},
        ExactCase{"EmptyValueDeletes", {{u"um"_qs, u""_qs}}, u"um yes UM"_qs, u" yes "_qs},
        ExactCase{"LaterOfEqualKeysDecides",
                  {{u"Kube"_qs, u"K8s"_qs}, {u"kube"_qs, u"Kubernetes"_qs}},
                  u"Kube and KUBE"_qs,
                  u"Kubernetes and Kubernetes"_qs},
        ExactCase{
            "ValueInsertedLiterally", {{u"price"_qs, u"$1 \\1 $0"_qs}}, u"the price"_qs, u"the $1 \\1 $0"_qs},
        ExactCase{"KeyMetacharactersLiteral",
                  {{u"c++ (x)"_qs, u"C++"_qs}, {u".*"_qs, u"!"_qs}},
                  u"C++ (X) and .* and cxx"_qs,
                  u"C++ and ! and cxx"_qs},
        ExactCase{"KeyTrimmedOfSpacesAndTabsOnly", {{u" \thello\t "_qs, u"hi"_qs}}, u"hello"_qs, u"hi"_qs},
        ExactCase{
            "KeyKeepsLineBreak", {{u"end\n"_qs, u"END"_qs}}, u"the end\nthe end"_qs, u"the ENDthe end"_qs},
        ExactCase{"EarlierStartBeatsLongerMatch",
                  {{u"ab"_qs, u"X"_qs}, {u"bcd"_qs, u"Y"_qs}},
                  u"abcd"_qs,
                  u"Xcd"_qs},
        ExactCase{"LengthInUserPerceivedCharacters",
                  {{u"e"_qs, u"E"_qs}, {u"e\u0301"_qs, u"É"_qs}},
                  u"ce\u0301"_qs,
                  u"cE\u0301"_qs},
        ExactCase{"EmojiKeyMatchesInsideModifiedEmoji",
                  {{u"👍"_qs, u"+1"_qs}},
                  u"ok 👍🏽 👍"_qs,
                  u"ok +1🏽 +1"_qs},
        ExactCase{"AccentedKeyCaseInsensitive",
                  {{u"crème brûlée"_qs, u"dessert"_qs}},
                  u"CRÈME BRÛLÉE!"_qs,
                  u"dessert!"_qs},
        ExactCase{"EmptyList", {}, u"  unchanged  "_qs, u"  unchanged  "_qs},
        ExactCase{"EmptyText", {{u"a"_qs, u"b"_qs}}, u""_qs, u""_qs}),
    exactCaseName);

// ---- snippets --------------------------------------------------------------------------------

class Snippets : public testing::TestWithParam<ExactCase> {};

TEST_P(Snippets, GiveExpectedText) {
    const ExactCase& c = GetParam();
    EXPECT_EQ(DictionaryMatcher::applySnippets(c.input, snippets(c.rules)), c.expected);
}

// An empty expansion makes the rule inert, so my sig stays whole, whereas an empty value in a fix
// deletes its key, as um does in the table above. A blank trigger is skipped too, or the two
// spaces between a and b would become x.
INSTANTIATE_TEST_SUITE_P(
    Table, Snippets,
    testing::Values(ExactCase{"TriggerExpands",
                              {{u"my address"_qs, u"12 Main Street"_qs}},
                              u"send it to My Address please"_qs,
                              u"send it to 12 Main Street please"_qs},
                    ExactCase{"EmptyExpansionIgnored", {{u"sig"_qs, u""_qs}}, u"my sig"_qs, u"my sig"_qs},
                    ExactCase{"BlankTriggerIgnored", {{u"  "_qs, u"x"_qs}}, u"a  b"_qs, u"a  b"_qs},
                    ExactCase{"LongestTriggerFirst",
                              {{u"sig"_qs, u"S"_qs}, {u"sig long"_qs, u"Long signature"_qs}},
                              u"sig long, sig"_qs,
                              u"Long signature, S"_qs},
                    ExactCase{"ExpansionLiteralAndMultiLine",
                              {{u"addr"_qs, u"$1\nLine 2"_qs}},
                              u"addr."_qs,
                              u"$1\nLine 2."_qs},
                    ExactCase{"EmptyList", {}, u"text"_qs, u"text"_qs}),
    exactCaseName);

// ---- fuzzy pass ------------------------------------------------------------------------------

struct FuzzyCase {
    const char* name;
    QStringList targets; // `to` of each fix, `from` is a key that never matches
    QString input;
    QString expected;
};

void PrintTo(const FuzzyCase& c, std::ostream* os) {
    *os << c.name;
}
std::string fuzzyCaseName(const testing::TestParamInfo<FuzzyCase>& info) {
    return info.param.name;
}

class FuzzyPass : public testing::TestWithParam<FuzzyCase> {};

TEST_P(FuzzyPass, GivesExpectedText) {
    // The word governess has to be known here: it shares Soundex code G165 with the target
    // Governor and, case aside, is 3 edits away, which allowance(8) = 3 would permit.
    const FakeSpellChecker spell({u"governess"_qs, u"the"_qs, u"is"_qs, u"robert"_qs});
    const FuzzyCase& c = GetParam();
    std::vector<WordReplacement> list;
    for (const QString& to : c.targets) {
        WordReplacement r;
        // Begins with the symbol U+2400, which occurs in no input below, so the literal pass
        // changes nothing and the result is the fuzzy pass's own work.
        r.from = u"\u2400never"_qs;
        r.to = to;
        list.push_back(r);
    }
    // Apostrophes and digits end a word. The don of don't has code D500 against D530 for Donut and
    // stays, while kubernetis2 is corrected and keeps its 2.
    EXPECT_EQ(DictionaryMatcher::applyReplacements(c.input, list, /*fuzzy=*/true, spell), c.expected);
}

// A changed word must share the target's Soundex code, differ in length by at most 2 and lie
// within the allowance. Kubernetessss (13 characters against 10) is 3 edits away, which
// allowance(10) = 3 permits, so the length rule is what keeps it. Kobirnitos has the right code,
// K165, but needs 4 edits. Robertt is 3 edits from Rupert, one too many, then 2 from Robart, which
// is taken although Roberta, later in the list, is only 1 away.
INSTANTIATE_TEST_SUITE_P(
    Table, FuzzyPass,
    testing::Values(
        FuzzyCase{"MisspellingSnapsToTarget",
                  {u"Kubernetes"_qs},
                  u"the Kubernetis cluster"_qs,
                  u"the Kubernetes cluster"_qs},
        FuzzyCase{
            "RealWordNeverChanged", {u"Kubernetes"_qs, u"Governor"_qs}, u"governess"_qs, u"governess"_qs},
        FuzzyCase{"ShortTargetTakesNoPart", {u"Zed"_qs}, u"Zedd Zedd"_qs, u"Zedd Zedd"_qs},
        FuzzyCase{"AccentOnlyDifferenceReplaced", {u"Nadege"_qs}, u"Nadège"_qs, u"Nadege"_qs},
        FuzzyCase{"CaseOnlyDifferenceReplaced", {u"Kubernetes"_qs}, u"kubernetes"_qs, u"Kubernetes"_qs},
        FuzzyCase{"IdenticalSpellingStopsTheWalk", {u"Nadege"_qs, u"Nadeje"_qs}, u"Nadege"_qs, u"Nadege"_qs},
        FuzzyCase{"FirstAcceptableTargetWins",
                  {u"Rupert"_qs, u"Robart"_qs, u"Roberta"_qs},
                  u"Robertt"_qs,
                  u"Robart"_qs},
        FuzzyCase{"SoundexMustMatch", {u"Kubernetes"_qs}, u"Cubernetes"_qs, u"Cubernetes"_qs},
        FuzzyCase{"DistanceOverAllowance", {u"Kubernetes"_qs}, u"Kobirnitos"_qs, u"Kobirnitos"_qs},
        FuzzyCase{"LengthDifferenceOverTwo",
                  {u"Kubernetes"_qs},
                  u"Kubernetessss Kubernetess"_qs,
                  u"Kubernetessss Kubernetes"_qs},
        FuzzyCase{"FirstOfEqualTargetsWins",
                  {u"Kubernetes"_qs, u"KUBERNETES"_qs},
                  u"kubernetis"_qs,
                  u"Kubernetes"_qs},
        FuzzyCase{"ApostropheAndDigitsSplitWords",
                  {u"Donut"_qs, u"Kubernetes"_qs},
                  u"don't kubernetis2 kubernetis"_qs,
                  u"don't Kubernetes2 Kubernetes"_qs},
        FuzzyCase{"TargetTrimmedAndKeptInItsCase", {u"  macOS\t"_qs}, u"macOZ"_qs, u"macOS"_qs},
        FuzzyCase{"EmojiAroundWords",
                  {u"Kubernetes"_qs},
                  u"👍🏽Kubernetis👍🏽"_qs,
                  u"👍🏽Kubernetes👍🏽"_qs},
        FuzzyCase{"NoTargets", {u"abc"_qs}, u"Kubernetis"_qs, u"Kubernetis"_qs}),
    fuzzyCaseName);

// The single rule plays two parts: k8s is replaced as a literal key, and its value Kubernetes is
// also the fuzzy target that corrects Kubernetis.
TEST(FuzzyPassOrder, RunsAfterExactFixesOnlyWhenAsked) {
    const FakeSpellChecker spell;
    const auto list = fixes({{u"k8s"_qs, u"Kubernetes"_qs}});
    EXPECT_EQ(DictionaryMatcher::applyReplacements(u"k8s and Kubernetis"_qs, list, true, spell),
              u"Kubernetes and Kubernetes"_qs);
    EXPECT_EQ(DictionaryMatcher::applyReplacements(u"k8s and Kubernetis"_qs, list, false, spell),
              u"Kubernetes and Kubernetis"_qs);
}

// The target tests come before the costlier dictionary question. In the first text the longest
// word, plenty, has 6 characters against 10 in Kubernetes, beyond the length limit of 2, so
// nothing is asked.
TEST(FuzzyPassOrder, AsksTheSpellCheckerOnlyWhenATargetCouldFit) {
    const FakeSpellChecker spell;
    const auto list = fixes({{u"x"_qs, u"Kubernetes"_qs}});
    DictionaryMatcher::applyReplacements(u"plenty of other words here and there"_qs, list, true, spell);
    EXPECT_EQ(spell.callCount(), 0);
    DictionaryMatcher::applyReplacements(u"Kubernetis Kubernetis"_qs, list, true, spell);
    EXPECT_EQ(spell.callCount(), 1); // the repeated word is decided once
}

// ---- soundex, levenshtein, allowance ---------------------------------------------------------

TEST(Soundex, CodesFollowAmericanSoundex) {
    // Neighbours with the same digit count once, even across an h: s and c in Ashcraft give one 2,
    // hence A261. A vowel separates them, so Tymczak gets a 2 for cz and another for k, giving
    // T522. The f in Pfister shares the code of its P and drops out. Text without Latin letters
    // gives an empty code, not zeros.
    const std::vector<std::pair<QString, QString>> cases = {
        {u"Robert"_qs, u"R163"_qs},
        {u"Rupert"_qs, u"R163"_qs},
        {u"Ashcraft"_qs, u"A261"_qs},
        {u"Tymczak"_qs, u"T522"_qs},
        {u"Pfister"_qs, u"P236"_qs},
        {u"Kubernetes"_qs, u"K165"_qs},
        {u"Lee"_qs, u"L000"_qs},
        {u"Nadège"_qs, u"N320"_qs},
        {u"Straße"_qs, u"S362"_qs},
        {u"o'Brien 2"_qs, u"O165"_qs},
        {u"123 ..."_qs, u""_qs},
        {u"Привет"_qs, u""_qs},
        {u""_qs, u""_qs},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(DictionaryMatcher::soundex(text), code) << text.toStdString();
    }
}

// An emoji with its skin tone is one character, so dropping one of two costs 1 although it fills 4
// UTF-16 units. Nothing is normalised: e plus U+0301 and the single character é look alike but are
// 1 apart.
TEST(Levenshtein, CountsUserPerceivedCharacters) {
    struct Case {
        QString a, b;
        int distance;
    };
    const Case cases[] = {
        {u"kitten"_qs, u"sitting"_qs, 3},
        {u""_qs, u"abc"_qs, 3},
        {u"abc"_qs, u""_qs, 3},
        {u"flaw"_qs, u"lawn"_qs, 2},
        {u"👍🏽👍🏽"_qs, u"👍🏽"_qs, 1},
        {u"👍🏽"_qs, u"👍"_qs, 1},
        {u"e\u0301"_qs, u"é"_qs, 1},
        {u"same"_qs, u"same"_qs, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DictionaryMatcher::levenshtein(c.a, c.b), c.distance)
            << c.a.toStdString() << " / " << c.b.toStdString();
    }
}

// Up to 16 characters the limit rises by one at lengths 5, 8, 11 and 14, and the rows sit on both
// sides of those steps. Changing it moves the fuzzy table too: Kobirnitos would pass if length 10
// allowed 4.
TEST(Allowance, GrowsWithTargetLength) {
    const std::vector<std::pair<int, int>> cases = {{4, 1},  {5, 2},  {7, 2},  {8, 3},  {10, 3},
                                                    {11, 4}, {13, 4}, {14, 5}, {16, 5}, {25, 9}};
    for (const auto& [length, allowed] : cases) {
        EXPECT_EQ(DictionaryMatcher::allowance(length), allowed) << length;
    }
}

} // namespace
} // namespace kelvo
