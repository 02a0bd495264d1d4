/*
 * Decides whether a transcript is mostly in scripts that the user's languages do not use. Language
 * codes and characters are both mapped to a script, and the characters are then counted as allowed
 * or foreign. The first spoken language is the answer when the foreign ones win or tie.
 */
#include "Text/LanguageLock.h"

#include "Text/UnicodeText.h"

#include <QSet>

namespace kelvo {

TextScript LanguageLock::script(const QString& forLanguage) {
    const QString code = UnicodeText::lower(forLanguage);
    static const QSet<QString> cyrillic{QStringLiteral("ru"), QStringLiteral("uk"), QStringLiteral("be"),
                                        QStringLiteral("bg"), QStringLiteral("sr"), QStringLiteral("mk"),
                                        QStringLiteral("kk")};
    static const QSet<QString> arabic{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ur")};
    static const QSet<QString> hebrew{QStringLiteral("he"), QStringLiteral("yi")};
    static const QSet<QString> cjk{QStringLiteral("zh"), QStringLiteral("ja"), QStringLiteral("ko")};
    if (cyrillic.contains(code)) {
        return TextScript::cyrillic;
    }
    if (code == u"el") {
        return TextScript::greek;
    }
    if (arabic.contains(code)) {
        return TextScript::arabic;
    }
    if (hebrew.contains(code)) {
        return TextScript::hebrew;
    }
    if (cjk.contains(code)) {
        return TextScript::cjk;
    }
    return TextScript::latin;
}

std::optional<TextScript> LanguageLock::scriptOf(char32_t c) {
    // None of the ranges below overlap, so the order of the tests does not affect the result.
    if ((c >= 0x0041 && c <= 0x024F) || (c >= 0x1E00 && c <= 0x1EFF)) {
        return TextScript::latin;
    }
    if (c >= 0x0400 && c <= 0x052F) {
        return TextScript::cyrillic;
    }
    if (c >= 0x0370 && c <= 0x03FF) {
        return TextScript::greek;
    }
    if ((c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F)) {
        return TextScript::arabic;
    }
    if (c >= 0x0590 && c <= 0x05FF) {
        return TextScript::hebrew;
    }
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF)) {
        return TextScript::cjk;
    }
    return std::nullopt;
}

std::optional<QString> LanguageLock::forcedLanguageForMisdetect(const QString& transcript,
                                                                const QStringList& spokenLanguages) {
    if (spokenLanguages.isEmpty()) {
        return std::nullopt;
    }
    // One bit per script, so several languages merge into one mask: latin is 0 and cyrillic 1, so
    // "en" with "ru" gives binary 11 and neither script is foreign.
    auto bit = [](TextScript s) { return 1u << static_cast<unsigned>(s); };
    unsigned allowedScripts = 0;
    for (const QString& language : spokenLanguages) {
        allowedScripts |= bit(script(language));
    }
    qsizetype allowed = 0;
    qsizetype foreign = 0;
    qsizetype i = 0;
    while (i < transcript.size()) {
        int width = 1;
        const std::optional<TextScript> s = scriptOf(UnicodeText::codePointAt(transcript, i, &width));
        if (s) {
            ++((allowedScripts & bit(*s)) != 0 ? allowed : foreign);
        }
        i += width;
    }
    // With only "en" spoken, "ok да" counts 2 to 2 and the tie still returns "en". The first test
    // is needed for texts such as "123", where 0 to 0 would otherwise pass as a tie.
    if (foreign > 0 && foreign >= allowed) {
        return spokenLanguages.first();
    }
    return std::nullopt;
}

} // namespace kelvo
