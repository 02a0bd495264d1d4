/*
 * Checks the stages that clean up text: dropping fillers and stutters, fixing spacing and
 * capitals, and writing known terms in their canonical form. Each stage has its own table of
 * inputs and results, run by one parameterized test. The last tests call apply, which joins the
 * stages, first with explicit switches and then with the optional switches of a Mode. The order of
 * the stages shows there, since a term's own capitals must survive sentence capitals.
 */
#include "Text/TextTidy.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

struct Case {
    const char* name;
    QString input;
    QString expected;
};

// Has to stay in the namespace of Case to be found by GoogleTest; it makes failures show the row's
// name instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- removeFillers ---------------------------------------------------------------------------

class RemoveFillers : public testing::TestWithParam<Case> {};

TEST_P(RemoveFillers, GivesExpectedText) {
    EXPECT_EQ(TextTidy::removeFillers(GetParam().input), GetParam().expected);
}

// Tokens are split at spaces and tabs but not at line breaks, so um, a line break and second form
// one token that stays. A filler takes its own punctuation along, as uh does with its comma. A
// stutter is judged against the last word kept: in "the um the end" the um goes first, and the
// second the is then a repeat. Words outside the stutter list may repeat, as in very very good.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoveFillers,
    testing::Values(
        Case{"FillersAndStutters", u"Um, so I I think, uh, the the plan is fine."_qs,
             u"so I think, the plan is fine."_qs},
        Case{"FillerTakesItsFullStop", u"I went home um."_qs, u"I went home"_qs},
        Case{"PunctuationOnlyTokensDropped", u"wait ... then , go"_qs, u"wait then go"_qs},
        Case{"NonStutterWordKept", u"very very good"_qs, u"very very good"_qs},
        Case{"StutterIgnoresCase", u"It it works"_qs, u"It works"_qs},
        Case{"StutterAcrossComma", u"I, I think"_qs, u"I, think"_qs},
        Case{"StutterOnlyOfPreviousKeptWord", u"the um the end"_qs, u"the end"_qs},
        Case{"StockPhraseBetweenCommas", u"So, I mean, it works"_qs, u"So, it works"_qs},
        Case{"StockPhraseCaseInsensitive", u"It was , You Know , great"_qs, u"It was, great"_qs},
        Case{"StockPhraseWithoutCommasKept", u"I mean it"_qs, u"I mean it"_qs},
        Case{"YouKnowWhatKept", u"you know what"_qs, u"you know what"_qs},
        Case{"OnlyFillers", u"Uh. Hmm,"_qs, u""_qs},
        Case{"TabsAndSpaceRunsCollapse", u"a\t\tb   c"_qs, u"a b c"_qs},
        Case{"CommaRunsMerge", u"hello,, , world"_qs, u"hello, world"_qs},
        Case{"LeadingCommaAndColonGo", u";hmm, : so yes"_qs, u"so yes"_qs},
        Case{"LineBreaksStayInsideTokens", u"first um\nsecond line uh"_qs, u"first um\nsecond line"_qs},
        Case{"SpaceBeforeLineBreakGoesBeforePunctuation", u"end \n."_qs, u"end."_qs},
        Case{"EmojiAreWords", u"👍🏽 um 👍🏽 the the 👍🏽"_qs,
             u"👍🏽 👍🏽 the 👍🏽"_qs},
        Case{"CombiningMarkMakesADifferentWord", u"the the\u0301 thé"_qs, u"the the\u0301 thé"_qs},
        Case{"SpaceWithCombiningMarkIsNoSeparator", u"a \u0301b"_qs, u"a \u0301b"_qs},
        Case{"Empty", u""_qs, u""_qs}),
    caseName);

// ---- fixSpacingAndCaps -----------------------------------------------------------------------

class FixSpacingAndCaps : public testing::TestWithParam<Case> {};

TEST_P(FixSpacingAndCaps, GivesExpectedText) {
    EXPECT_EQ(TextTidy::fixSpacingAndCaps(GetParam().input), GetParam().expected);
}

// A full stop starts a sentence after a letter but not after a digit, so "ok. fine" becomes "Ok.
// Fine" while "5. then" stays. A quote or an emoji right after the stop uses up the pending
// capital, and the word behind it stays lower-case. A capital can be longer than its letter, ß
// giving SS, so the text may grow.
INSTANTIATE_TEST_SUITE_P(
    Table, FixSpacingAndCaps,
    testing::Values(
        Case{"SpacingAndSentences", u"hello  world .how are you ? i'm fine"_qs,
             u"Hello world.How are you? I'm fine"_qs},
        Case{"FullStopAfterDigitStartsNoSentence", u"it costs 5. then more"_qs, u"It costs 5. then more"_qs},
        Case{"FullStopAfterLetter", u"ok. fine"_qs, u"Ok. Fine"_qs},
        Case{"Ellipsis", u"wait... what"_qs, u"Wait... what"_qs},
        Case{"QuestionThenExclamation", u"really?! yes"_qs, u"Really?! yes"_qs},
        Case{"QuoteClearsTheFlag", u"he said. \"hello\""_qs, u"He said. \"hello\""_qs},
        Case{"LoneIOnly", u"i've seen it, i think. bikini i"_qs, u"I've seen it, I think. Bikini I"_qs},
        Case{"CapitalIUntouchedByLowerRule", u"in Iran"_qs, u"In Iran"_qs},
        Case{"LineBreakStartsSentence", u"line one\nline two\n\n3 more"_qs,
             u"Line one\nLine two\n\n3 more"_qs},
        Case{"TrimsEnds", u"  \n hello \t"_qs, u"Hello"_qs},
        Case{"FullUppercaseMapping", u"ßo. ﬁne"_qs, u"SSo. FIne"_qs},
        Case{"CombiningMarkStaysOnItsLetter", u"e\u0301t\u00e9. e\u0301"_qs, u"E\u0301t\u00e9. E\u0301"_qs},
        Case{"GreekWithAccent", u"ήλιος"_qs, u"Ήλιος"_qs},
        Case{"EmojiClearsTheFlag", u"😀 hello. 👋🏽 there"_qs, u"😀 hello. 👋🏽 there"_qs},
        Case{"EmojiIsNotALetterBeforeFullStop", u"nice 🎉. next"_qs, u"Nice 🎉. next"_qs},
        Case{"Empty", u""_qs, u""_qs}),
    caseName);

// ---- canonicalizeTerms -----------------------------------------------------------------------

class CanonicalizeTerms : public testing::TestWithParam<Case> {};

TEST_P(CanonicalizeTerms, GivesExpectedText) {
    EXPECT_EQ(TextTidy::canonicalizeTerms(GetParam().input), GetParam().expected);
}

// Matching ignores case but needs word boundaries, so bios keeps its ios, and the sql row leaves
// the MySQL of an earlier row alone. An emoji beside a word counts as a boundary. The space in
// chat gpt stands for exactly one space, so two spaces or a tab prevent the match.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalizeTerms,
    testing::Values(Case{"SpokenVariants", u"i use chat gpt on my iphone and wifi"_qs,
                         u"i use ChatGPT on my iPhone and Wi-Fi"_qs},
                    Case{"AnyCaseNeedsWordBoundaries", u"IOS, Ios and bios"_qs, u"iOS, iOS and bios"_qs},
                    Case{"LaterRowDoesNotBreakEarlierOne", u"mysql and sql"_qs, u"MySQL and SQL"_qs},
                    Case{"CommonWordRewritten", u"the outlook is good"_qs, u"the Outlook is good"_qs},
                    Case{"ProductName", u"voxtrel VOXTREL"_qs, u"Voxtrel Voxtrel"_qs},
                    Case{"VariantSpaceIsExactlyOneSpace", u"chat  gpt, chat\tgpt"_qs,
                         u"chat  gpt, chat\tgpt"_qs},
                    Case{"CanonicalWithDotAndSpace", u"nodejs or node js, vscode, huggingface"_qs,
                         u"Node.js or Node.js, VS Code, Hugging Face"_qs},
                    Case{"NextToEmojiAndAccents", u"🚀github café ipad"_qs, u"🚀GitHub café iPad"_qs},
                    Case{"Empty", u""_qs, u""_qs}),
    caseName);

TEST(TextTidyTables, HaveTheDocumentedSizesAndOrder) {
    EXPECT_EQ(TextTidy::fillerSounds().size(), 17);
    EXPECT_EQ(TextTidy::stutterWords().size(), 25);
    // Fatal on a mismatch because the lines below read index 45 and the last row. Adding a row
    // means updating the count, and one placed ahead of Kubernetes shifts its index too.
    ASSERT_EQ(TextTidy::canonicalTerms().size(), 60);
    EXPECT_EQ(TextTidy::canonicalTerms().front().first, u"chatgpt"_qs);
    EXPECT_EQ(TextTidy::canonicalTerms()[45].second, u"Kubernetes"_qs);
    EXPECT_EQ(TextTidy::canonicalTerms().back().second, u"Voxtrel"_qs);
}

// ---- apply -----------------------------------------------------------------------------------

struct ApplyCase {
    const char* name;
    bool removeFillers;
    bool tidyText;
    QString input;
    QString expected;
};

void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

std::string applyCaseName(const testing::TestParamInfo<ApplyCase>& info) {
    return info.param.name;
}

class Apply : public testing::TestWithParam<ApplyCase> {};

TEST_P(Apply, RunsTheSwitchedStages) {
    const ApplyCase& c = GetParam();
    EXPECT_EQ(TextTidy::apply(c.input, c.removeFillers, c.tidyText), c.expected);
}

// The last row fixes the stage order: capitals first give "Iphone is nice. Ios too", and the terms
// stage then writes iPhone and iOS. The other way round, sentence capitals would turn the finished
// iPhone into IPhone.
INSTANTIATE_TEST_SUITE_P(
    Table, Apply,
    testing::Values(ApplyCase{"BothOffLeavesTextAlone", false, false, u"  um i  i .  "_qs,
                              u"  um i  i .  "_qs},
                    ApplyCase{"Both", true, true, u"Um, so I I think, uh, the the plan is fine."_qs,
                              u"So I think, the plan is fine."_qs},
                    ApplyCase{"FillersOnly", true, false, u"um i use github"_qs, u"i use github"_qs},
                    ApplyCase{"TidyOnly", false, true, u"um i use github"_qs, u"Um I use GitHub"_qs},
                    ApplyCase{"CapsBeforeTerms", true, true, u"iphone is nice. ios too"_qs,
                              u"iPhone is nice. iOS too"_qs}),
    applyCaseName);

TEST(ApplyWithMode, FollowsTheModeSwitchesAbsentMeaningOff) {
    // The spaces at both ends make even a mere trim visible, so the first check proves that absent
    // switches leave the text alone.
    const QString input = u"  um i use github  "_qs;
    // Works on a copy, so clearing the switches leaves the built-in mode as it is.
    Mode absent = Mode::builtins()[0];
    absent.removeFillers.reset();
    absent.tidyText.reset();
    EXPECT_EQ(TextTidy::apply(input, absent), input);

    const Mode& asSpoken = Mode::builtins()[0]; // both switches on
    EXPECT_EQ(TextTidy::apply(input, asSpoken), u"I use GitHub"_qs);

    // An explicit false must act like an absent switch: the um stays, and tidying alone trims the
    // ends and capitalizes it.
    Mode tidyOnly = absent;
    tidyOnly.tidyText = true;
    tidyOnly.removeFillers = false;
    EXPECT_EQ(TextTidy::apply(input, tidyOnly), u"Um I use GitHub"_qs);
}

} // namespace
} // namespace kelvo
