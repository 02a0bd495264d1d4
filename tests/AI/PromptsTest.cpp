// The prompt texts, tone lists, meta-reply guard, endpoint normalisation and error texts: pure
// functions whose exact output reaches the model or the user.
#include "AI/AICleanupService.h"
#include "AI/AppTone.h"
#include "AI/LLMError.h"

#include <gtest/gtest.h>

using kelvo::AICleanupService;
using kelvo::AppTone;
using kelvo::LLMError;

// Pins the exact texts and decisions of the cleanup service, the tone lookup and the provider
// errors. The functions take plain values and return strings, optionals or flags, so no server or
// event loop is needed. Directive tests compare whole sentences or telling fragments, while the
// tone, guard, endpoint and error tests walk tables of input and expected result. Several limits
// are counted in user-perceived characters, not UTF-16 code units, and flag emoji are used to tell
// the two apart. Changing a prompt, a marker or a limit means changing the numbers here as well.
TEST(CleanupPrompts, BasePromptIsEightLinesOfFixedText) {
    const QString prompt = AICleanupService::baseCleanupPrompt();
    EXPECT_EQ(prompt.toUtf8().size(), 1434);
    EXPECT_EQ(prompt.count(QLatin1Char('\n')), 8);
    EXPECT_TRUE(prompt.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(
        prompt.startsWith(QStringLiteral("You turn dictated speech into clean, ready-to-use written text. "
                                         "The input is ALWAYS raw dictation to be rewritten — never")));
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("(e.g. \"at 2, actually 3\", \"I mean\", \"no wait\", \"scratch "
                                       "that\"), keep ONLY")));
    EXPECT_TRUE(
        prompt.contains(QStringLiteral("\n- Output ONLY the finished text: no preamble, no commentary, no "
                                       "surrounding quotes, no questions.\n")));
}

TEST(CleanupPrompts, TranslationDirectiveNamesTheLanguageThreeTimes) {
    const QString de = AICleanupService::translationDirective(QStringLiteral("de"));
    EXPECT_TRUE(
        de.startsWith(QStringLiteral("Translate the dictated text below into German. The input is ALWAYS")));
    // The count catches a place in the template where the name was not filled in, which the checks
    // of the start and the end could miss.
    EXPECT_EQ(de.count(QStringLiteral("German")), 3);
    EXPECT_TRUE(
        de.endsWith(QStringLiteral("Output ONLY the German translation: no preamble, no notes, no original "
                                   "text, no quotes.\n")));
    // Text that is not a known code is used as the name itself.
    const QString ja = AICleanupService::translationDirective(QStringLiteral("Japanese"));
    EXPECT_TRUE(ja.contains(QStringLiteral("Produce natural, fluent Japanese — not a literal")));
}

TEST(CleanupPrompts, LanguageDirective) {
    // No languages means no directive at all, not a sentence with a gap in it.
    EXPECT_EQ(AICleanupService::languageDirective({}), QString());
    EXPECT_EQ(
        AICleanupService::languageDirective({QStringLiteral("et"), QStringLiteral("fi")}),
        QStringLiteral("The speaker only ever talks in Estonian or Finnish. The raw transcript comes from a "
                       "speech model that sometimes mis-detects a similar-sounding language (for example "
                       "transcribing Estonian as Finnish). If the text appears to be in any other language, "
                       "treat it as a mis-transcription and rewrite it as correct Estonian or Finnish, "
                       "preserving the intended meaning. Keep whichever of Estonian or Finnish the speaker "
                       "actually used.\n"));
    // A single language stands alone, without the "or" that joins two.
    EXPECT_TRUE(AICleanupService::languageDirective({QStringLiteral("mt")})
                    .startsWith(QStringLiteral("The speaker only ever talks in Maltese. ")));
}

TEST(CleanupPrompts, KnownTermsAreTrimmedFilteredAndCapped) {
    // When every term is blank the result is empty, just as for no terms, so the model never sees
    // a list without entries.
    EXPECT_EQ(AICleanupService::knownTermsDirective({QStringLiteral(" \t "), QString()}), QString());
    EXPECT_EQ(
        AICleanupService::knownTermsDirective(
            {QStringLiteral("  Kubernetes "), QString(), QStringLiteral("Nadia")}),
        QStringLiteral("The user often uses these exact names/terms (proper nouns, brands, product names): "
                       "Kubernetes, Nadia. If the transcript clearly contains a mis-heard or mis-spelled "
                       "version of one of them, correct it to the exact spelling shown. Leave all other "
                       "words unchanged.\n"));
    // Only spaces and tabs are trimmed; a line break stays part of the term.
    EXPECT_TRUE(
        AICleanupService::knownTermsDirective({QStringLiteral("\tA\n")}).contains(QStringLiteral(": A\n.")));

    QStringList many;
    for (int i = 1; i <= 45; ++i)
        many.append(QStringLiteral("T%1").arg(i));
    // The list now has 46 entries with the blank in fourth place. If the blank took up one of the
    // 40 places, the last term named would be T39 instead of T40.
    many.insert(3, QStringLiteral("   ")); // blanks do not count towards the 40
    const QString directive = AICleanupService::knownTermsDirective(many);
    // The full stop right after T40 shows that it ends the list; the check below rules out T41
    // turning up anywhere else.
    EXPECT_TRUE(directive.contains(QStringLiteral(", T40. If the transcript")));
    EXPECT_FALSE(directive.contains(QStringLiteral("T41")));
}

TEST(AppToneTest, FirstMatchingListDecides) {
    struct Case {
        std::optional<QString> id;
        std::optional<QString> tone;
    };
    // Ids are matched by fragments, so near misses matter. "io.elementary.mail" contains both
    // "element" and "mail" and must come out as email, while "io.element.Element" is chat.
    // "libreoffice-writer" gets the docs tone but "libreoffice-calc" none, so "libreoffice" alone
    // must not match. A missing id and an empty one both give no tone. When adding a fragment,
    // check it against the ids that already belong to another list.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("com.acme.SlackClient"), AppTone::chatTone()},
        {QStringLiteral("com.acme.Outlook"), AppTone::emailTone()},
        {QStringLiteral("org.example.config"), AppTone::codeTone()}, // "fig" anywhere
        {QStringLiteral("dev.zed.Zed"), AppTone::codeTone()},
        {QStringLiteral("com.apple.Notes"), AppTone::docsTone()},
        {QStringLiteral("firefox"), std::nullopt},
        // Linux ids
        {QStringLiteral("thunderbird"), AppTone::emailTone()},
        {QStringLiteral("org.gnome.Evolution"), AppTone::emailTone()},
        {QStringLiteral("org.gnome.Geary"), AppTone::emailTone()},
        {QStringLiteral("org.kde.konsole"), AppTone::codeTone()},
        {QStringLiteral("kitty"), AppTone::codeTone()},
        {QStringLiteral("org.wezfurlong.wezterm"), AppTone::codeTone()},
        {QStringLiteral("foot"), AppTone::codeTone()},
        {QStringLiteral("com.gexperts.Tilix"), AppTone::codeTone()},
        {QStringLiteral("org.gnome.Terminal"), AppTone::codeTone()},
        {QStringLiteral("org.gnome.Console"), AppTone::codeTone()},
        {QStringLiteral("code"), AppTone::codeTone()},
        {QStringLiteral("element-desktop"), AppTone::chatTone()},
        {QStringLiteral("io.element.Element"), AppTone::chatTone()},
        {QStringLiteral("io.elementary.mail"), AppTone::emailTone()},
        {QStringLiteral("org.telegram.desktop"), AppTone::chatTone()},
        {QStringLiteral("discord"), AppTone::chatTone()},
        {QStringLiteral("libreoffice-writer"), AppTone::docsTone()},
        {QStringLiteral("libreoffice-calc"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(AppTone::directive(c.id), c.tone);
    }
}

TEST(MetaReplyGuard, JudgesShortRepliesWholeAndLongOnesByTheirOpening) {
    // 60 characters fill the opening exactly, and the tail of 200 pushes any reply it is added to
    // past the limit for short ones.
    const QString filler60 = QString(60, QLatin1Char('x'));
    const QString longTail = QString(200, QLatin1Char('y'));
    struct Case {
        QString reply;
        bool meta;
    };
    // A short reply is flagged for a marker anywhere, even in an honest sentence such as the one
    // comparing language models. With 60 fillers and a space, the marker starts at index 61,
    // outside the opening. With 55 fillers, "as an ai" covers indexes 55 to 62, so the opening,
    // which ends at 59, holds only "as an". The flag row has 150 + 13 = 163 perceived characters
    // and is searched to its end, where its marker stands; counted in code units it would be long,
    // and the marker would be missed.
    const Case cases[] = {
        {QStringLiteral("I'd be happy to help! Please provide the text."), true},
        {QStringLiteral("As an AI, I can't do that."), true},
        {QStringLiteral("Meet me at three."), false},
        {QStringLiteral("We compared every language model on the market."), true},
        // Over 200 characters: only the first 60 count.
        {filler60 + QStringLiteral(" language model ") + longTail, false},
        {QStringLiteral("Sure — language model output follows. ") + longTail + longTail, true},
        // A marker straddling the 60th character is not inside the opening.
        {QString(55, QLatin1Char('x')) + QStringLiteral("as an ai") + longTail, false},
        // Characters are user-perceived: 150 flags (300 code units) still make a short reply.
        {QString::fromUtf8("\xF0\x9F\x87\xAA\xF0\x9F\x87\xAA").repeated(150) +
             QStringLiteral(" filler words"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.left(80).toStdString());
        EXPECT_EQ(AICleanupService::looksLikeMetaReply(c.reply), c.meta);
    }
    // Guards against a marker being lost or added unnoticed; this number has to move with the
    // list.
    EXPECT_EQ(AICleanupService::metaReplyMarkers().size(), 34);
}

TEST(CustomEndpoint, NormalisesToChatCompletions) {
    struct Case {
        QString raw;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral(" \n "), std::nullopt},
        {QStringLiteral("localhost:8080"), std::nullopt}, // parses without a host
        {QStringLiteral("http://localhost:8080/v1"),
         QStringLiteral("http://localhost:8080/v1/chat/completions")},
        {QStringLiteral(" http://localhost:8080/v1/// "),
         QStringLiteral("http://localhost:8080/v1/chat/completions")},
        {QStringLiteral("https://x.example/v1/chat/completions/"),
         QStringLiteral("https://x.example/v1/chat/completions")},
        {QStringLiteral("http://has space/v1"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        const auto url = AICleanupService::normalizedChatURL(c.raw);
        // Stops here on a mismatch, since the comparison below dereferences the expected value
        // whenever a URL came back.
        ASSERT_EQ(url.has_value(), c.url.has_value());
        if (url) {
            EXPECT_EQ(url->toString(), *c.url);
        }
    }
}

TEST(LLMErrorText, EveryCaseHasItsText) {
    // 1000 characters that change letter exactly at the cut: a single "b" in the message means it
    // was cut too late, a missing "a" too early.
    const QString thousand = QString(300, QLatin1Char('a')) + QString(700, QLatin1Char('b'));
    struct Case {
        LLMError error;
        QString text;
    };
    const Case cases[] = {
        {LLMError::badResponse(401, thousand),
         QStringLiteral("Provider returned HTTP 401: ") + QString(300, 'a')},
        {LLMError::badResponse(-1, QStringLiteral("No HTTP response")),
         QStringLiteral("Provider returned HTTP -1: No HTTP response")},
        {LLMError::transport(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused")),
         QStringLiteral("Network error: Connection refused")},
        {LLMError::airgapBlocked(), QStringLiteral("Airgap mode is on — cloud AI cleanup is disabled.")},
        {LLMError::noProvider(), QStringLiteral("This mode has no AI provider selected.")},
        {LLMError::missingAPIKey(),
         QStringLiteral("No API key set for this provider. Add one under API Keys.")},
        {LLMError::missingEndpoint(), QStringLiteral("No custom endpoint URL set. Add one under API Keys.")},
        {LLMError::emptyCompletion(), QStringLiteral("Provider returned an empty completion.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.errorDescription(), c.text);

    // The 300 are user-perceived characters: a body of flags is cut between flags, never inside one.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xAA\xF0\x9F\x87\xAA").repeated(400);
    // Each flag is two code points of two UTF-16 units, so 300 flags are 300 * 4 = 1200 units.
    // Cutting at 300 units would leave just 75 flags.
    EXPECT_EQ(LLMError::badResponse(500, flags).errorDescription(),
              QStringLiteral("Provider returned HTTP 500: ") + flags.left(1200));
}

TEST(LLMErrorText, RedactingRemovesTheSecret) {
    const LLMError e = LLMError::badResponse(401, QStringLiteral("bad key sk-secret-123 given"));
    EXPECT_EQ(e.redacting(QStringLiteral("sk-secret-123")).body(), QStringLiteral("bad key •••• given"));
    // With no secret the error must come back unchanged. Qt's replace() with an empty search text
    // would put the mask around every character.
    EXPECT_EQ(e.redacting(QString()), e);
}
