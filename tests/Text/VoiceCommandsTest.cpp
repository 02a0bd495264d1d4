/*
 * Checks two sets of static text functions against tables of inputs and expected results. The
 * first reduces a whole transcript to its bare letters and matches it against spoken commands by
 * edit distance. The second compares the writing system of a transcript with those of the user's
 * languages and says which language to force, if any. Each table is run by a loop that prints the
 * failing input, so a new case is one more row.
 */
#include "Text/VoiceCommands.h"

#include "QStringPrinter.h"
#include "Text/LanguageLock.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvo {
namespace {

struct CommandCase {
    QString transcript;
    // An empty optional means that the transcript is no command.
    std::optional<VoiceCommand> command;
};

TEST(VoiceCommands, RecognisesWholeDictationsOnly) {
    using enum VoiceCommand;
    // Case, spaces and punctuation do not count, so "scratch. that" is compared as "scratchthat".
    // The tolerance depends on the phrase: "scratchthis" is 2 edits from "scratchthat" and passes,
    // while "deletethis" is 2 from "deletethat" and fails. Phrases inside longer sentences must
    // stay text.
    const std::vector<CommandCase> cases = {
        {u"Scratch that."_qs, scratchThat},
        {u"scratch. that"_qs, scratchThat},
        {u"  scratch,  that."_qs, scratchThat},
        {u"Scratch that one!"_qs, scratchThat},
        {u"undo that"_qs, scratchThat},
        {u"scratch that please"_qs, std::nullopt}, // "scratchthatplease" has 17 characters
        {u"Scratch dat"_qs, scratchThat},          // distance 2 from "scratchthat"
        {u"scratch this"_qs, scratchThat},
        {u"delete this"_qs, std::nullopt}, // distance 2, "deletethat" allows 1
        {u"scrap it"_qs, std::nullopt},    // distance 3 from "scrapthat"
        {u"scrap dat"_qs, std::nullopt},   // distance 2 from "scrapthat", which allows 1
        {u"undo tat"_qs, scratchThat},     // distance 1 from "undothat"
        {u"New paragraph"_qs, newParagraph},
        {u"new para"_qs, newParagraph},
        {u"new-line"_qs, newLine},
        {u"Newline."_qs, newLine},
        {u"Send."_qs, std::nullopt},
        {u"Hit enter!"_qs, send},
        {u"press return"_qs, send},
        {u"please send it now"_qs, std::nullopt},
        {u"new line of code"_qs, std::nullopt},
        {u"SCRATCH THAT"_qs, scratchThat},
        {u"scratch that 👍"_qs, scratchThat}, // the emoji is no word
        {u"scratch thát"_qs, scratchThat},   // one substitution
        {u""_qs, std::nullopt},
        {u"..."_qs, std::nullopt},
    };
    for (const CommandCase& c : cases) {
        EXPECT_EQ(VoiceCommands::voiceCommand(c.transcript), c.command) << c.transcript.toStdString();
    }
}

TEST(VoiceCommands, LevenshteinTreatsCanonicallyEqualCharactersAsEqual) {
    // One side has the single character U+00E9, the other "e" plus a combining accent. A
    // comparison by code unit would not give 0.
    EXPECT_EQ(VoiceCommands::levenshtein(u"caf\u00e9"_qs, u"cafe\u0301"_qs), 0);
    // Replace "d" with "t" and insert "h": 2 edits.
    EXPECT_EQ(VoiceCommands::levenshtein(u"scratchdat"_qs, u"scratchthat"_qs), 2);
    // Each emoji is a base plus a skin tone, four UTF-16 units in all, yet it counts as one
    // character.
    EXPECT_EQ(VoiceCommands::levenshtein(u""_qs, u"👍🏽👍🏽"_qs), 2);
}

// ---- language lock ---------------------------------------------------------------------------

struct LockCase {
    // Order matters: the first entry is the language that gets forced, as the Greek row with "ru"
    // before "en" shows.
    QStringList spoken;
    QString transcript;
    std::optional<QString> forced;
};

TEST(LanguageLock, ForcesThePrimaryLanguageOnForeignScript) {
    // Letters in a script of the spoken languages are weighed against the others. "Hello world
    // Привет" has 10 against 6 and is left alone; a tie already forces. Without spoken languages
    // or without letters nothing is forced.
    const std::vector<LockCase> cases = {
        {{u"en"_qs}, u"Привет"_qs, u"en"_qs},
        {{u"en"_qs}, u"Hello, Привет"_qs, u"en"_qs}, // 5 latin against 6 cyrillic
        {{u"en"_qs}, u"Hello world Привет"_qs, std::nullopt},
        {{u"en"_qs}, u"Hello Привет"_qs, u"en"_qs},  // 5 against 6
        {{u"en"_qs}, u"Hellos Привет"_qs, u"en"_qs}, // 6 against 6: a tie forces
        {{u"ru"_qs, u"en"_qs}, u"Привет"_qs, std::nullopt},
        {{u"ru"_qs, u"en"_qs}, u"Γειά σου"_qs, u"ru"_qs},
        {{u"RU"_qs}, u"Привет"_qs, std::nullopt}, // codes compare lower-cased
        {{}, u"Привет"_qs, std::nullopt},
        {{u"en"_qs}, u"123."_qs, std::nullopt},
        {{u"en"_qs}, u""_qs, std::nullopt},
        {{u"en"_qs}, u"こんにちは 😀"_qs, u"en"_qs},
        {{u"ja"_qs}, u"こんにちは"_qs, std::nullopt},
        {{u"en"_qs}, u"שלום"_qs, u"en"_qs},
        {{u"de"_qs}, u"Grüße ~"_qs, std::nullopt},
        {{u"en"_qs}, u"Привет \xd800"_qs, u"en"_qs}, // an unpaired surrogate counts for nothing
    };
    for (const LockCase& c : cases) {
        EXPECT_EQ(LanguageLock::forcedLanguageForMisdetect(c.transcript, c.spoken), c.forced)
            << c.transcript.toStdString();
    }
}

TEST(LanguageLock, ScriptsOfLanguagesAndScalars) {
    EXPECT_EQ(LanguageLock::script(u"uk"_qs), TextScript::cyrillic);
    EXPECT_EQ(LanguageLock::script(u"EL"_qs), TextScript::greek);
    EXPECT_EQ(LanguageLock::script(u"fa"_qs), TextScript::arabic);
    EXPECT_EQ(LanguageLock::script(u"yi"_qs), TextScript::hebrew);
    EXPECT_EQ(LanguageLock::script(u"ko"_qs), TextScript::cjk);
    EXPECT_EQ(LanguageLock::script(u"zh-hans"_qs), TextScript::latin); // exact codes only
    // An unknown code falls back to latin.
    EXPECT_EQ(LanguageLock::script(u"xx"_qs), TextScript::latin);

    // The values sit at range edges: U+024F is still latin and U+0250 is nothing. The basic latin
    // range starts at "A" and also takes in "[" and "~".
    const std::vector<std::pair<char32_t, std::optional<TextScript>>> scalars = {
        {U'@', std::nullopt},        {U'A', TextScript::latin},    {U'[', TextScript::latin},
        {U'~', TextScript::latin},   {0x00A9, TextScript::latin},  {0x024F, TextScript::latin},
        {0x0250, std::nullopt},      {0x1E00, TextScript::latin},  {0x052F, TextScript::cyrillic},
        {0x0370, TextScript::greek}, {0x077F, TextScript::arabic}, {0x05D0, TextScript::hebrew},
        {0xD7A3, TextScript::cjk},   {0x30FF, TextScript::cjk},    {0x9FFF, TextScript::cjk},
        {0x1F600, std::nullopt},
    };
    for (const auto& [scalar, script] : scalars) {
        // The cast is needed because C++20 deletes stream output of char32_t to a narrow stream.
        EXPECT_EQ(LanguageLock::scriptOf(scalar), script) << std::hex << unsigned(scalar);
    }
}

} // namespace
} // namespace kelvo
