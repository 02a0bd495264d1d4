/*
 * Removes filler words and stutters from a text and repairs its spacing, capitals and the spelling
 * of known names. apply runs these stages in a fixed order, each on the result of the one before.
 * Fillers and stutters are compared as lower-case words without outer punctuation, while names and
 * stock phrases are first looked up in a case-folded copy that follows each replacement. The
 * regular expressions come from one shared set.
 */
#include "Text/TextTidy.h"

#include "Text/IcuRegex.h"
#include "Text/UnicodeText.h"

#include <memory>
#include <vector>

namespace kelvo {

namespace {

// A case-insensitive pattern around a literal. A match is only possible where the case-folded
// text contains the case-folded literal, so the matcher runs only on texts that do: with 60 names
// most passes are skipped.
struct LiteralRule {
    IcuRegex pattern;
    QString replacementTemplate;
    QString foldedLiteral;
    LiteralRule(const QString& patternText, const QString& literal, const QString& templ)
        : pattern(patternText), replacementTemplate(templ), foldedLiteral(UnicodeText::foldCase(literal)) {}

    // Applies the rule to `text`; `folded` is the case fold of `text` and is kept up to date.
    void apply(QString& text, QString& folded) const {
        // Containing the literal is necessary but not enough: "nosql" contains "sql" and reaches
        // the matcher, where \b rejects it.
        if (!folded.contains(foldedLiteral)) {
            return;
        }
        QString replaced = pattern.replaceAll(text, replacementTemplate);
        // The fold is renewed only after a real change; with a stale one, later rules could skip a
        // match.
        if (replaced != text) {
            text = std::move(replaced);
            folded = UnicodeText::foldCase(text);
        }
    }
};

// Replaces each run of two or more spaces or tabs by one space (the pattern "[ \t]{2,}").
QString collapseSpaceRuns(const QString& text) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u' ' && text[i] != u'\t') {
            out.append(text[i++]);
            continue;
        }
        qsizetype run = i;
        while (run < text.size() && (text[run] == u' ' || text[run] == u'\t')) {
            ++run;
        }
        // A single space or tab is copied as it is, so "a\tb" keeps its tab while "a \tb" becomes
        // "a b". Line breaks never belong to a run.
        out.append(run - i >= 2 ? QChar(u' ') : text[i]);
        i = run;
    }
    return out;
}

// Compiled once on first use and shared for the life of the process; compiled patterns are
// immutable, so concurrent callers are fine.
//
// Patterns that open with a white-space run carry "(?<!\s)" and possessive quantifiers. They match
// exactly what "\s*,\s*you know\s*," and "\s+([,.!?;:])" match (a leftmost match always starts
// at the beginning of a white-space run, and backing off white space can never let a comma, a
// letter or a punctuation mark match), but the matcher no longer rescans a long run from every
// position inside it, which made a text with thousands of line breaks take seconds.
struct TidyPatterns {
    std::vector<std::unique_ptr<LiteralRule>> stockPhrases;
    // \s also covers line breaks, so a mark at the start of a line is pulled up to the text before
    // it; $1 puts the mark itself back.
    IcuRegex spaceBeforePunctuation{QStringLiteral("(?<!\\s)\\s++([,.!?;:])")};
    IcuRegex commaRuns{QStringLiteral(",(\\s*,)+")};
    IcuRegex leadingJunk{QStringLiteral("^[\\s,;:]+")};
    IcuRegex loneLowerI{QStringLiteral("\\bi\\b")};
    std::vector<std::unique_ptr<LiteralRule>> canonical;

    TidyPatterns() {
        // A phrase goes only with a comma on both sides, and one comma remains: "it was, you know,
        // fine" becomes "it was, fine", while "do you know him" is untouched.
        for (const QString& phrase : {QStringLiteral("you know"), QStringLiteral("i mean")}) {
            stockPhrases.push_back(std::make_unique<LiteralRule>(QStringLiteral("(?i)(?<!\\s)\\s*+,\\s*+") +
                                                                     UnicodeText::escapeRegex(phrase) +
                                                                     QStringLiteral("\\s*+,"),
                                                                 phrase, QStringLiteral(",")));
        }
        // Variant and spelling are escaped separately because a pattern and a replacement template
        // have different special characters.
        for (const auto& [variant, spelling] : TextTidy::canonicalTerms()) {
            canonical.push_back(std::make_unique<LiteralRule>(
                QStringLiteral("(?i)\\b") + UnicodeText::escapeRegex(variant) + QStringLiteral("\\b"),
                variant, UnicodeText::escapeTemplate(spelling)));
        }
    }
};

const TidyPatterns& patterns() {
    static const TidyPatterns instance;
    return instance;
}

// Hyphens and dashes are not listed, so a lone "-" counts as a word and survives the filler pass.
bool isTrimmedPunctuation(QChar c) {
    switch (c.unicode()) {
    case u',':
    case u'.':
    case u'!':
    case u'?':
    case u';':
    case u':':
    case u'"':
    case u'\'':
    case u'(':
    case u')':
        return true;
    default:
        return false;
    }
}

// The token without surrounding punctuation, lower-cased: what fillers and stutters compare.
QString tokenCore(const QString& token) {
    // Only the ends are trimmed: "(Um,)" gives "um", but "don't" keeps its apostrophe. A token
    // made only of listed marks ends with start equal to end and gives an empty string.
    qsizetype start = 0;
    qsizetype end = token.size();
    while (start < end && isTrimmedPunctuation(token[start])) {
        ++start;
    }
    while (end > start && isTrimmedPunctuation(token[end - 1])) {
        --end;
    }
    return UnicodeText::lower(token.mid(start, end - start));
}

// Splits at spaces and tabs (whole user-perceived characters), without empty tokens. Line breaks
// stay inside tokens.
QStringList splitAtSpacesAndTabs(const QString& text) {
    QStringList tokens;
    const QList<qsizetype> bounds = UnicodeText::graphemeBoundaries(text);
    qsizetype tokenStart = 0;
    for (qsizetype i = 1; i < bounds.size(); ++i) {
        const qsizetype start = bounds[i - 1];
        const qsizetype length = bounds[i] - start;
        const bool separator = length == 1 && (text[start] == u' ' || text[start] == u'\t');
        if (separator) {
            // In "a  b" the second space is at offset 2, just where the next token would start, so
            // no empty token is added.
            if (start > tokenStart) {
                tokens.append(text.mid(tokenStart, start - tokenStart));
            }
            tokenStart = bounds[i];
        }
    }
    if (text.size() > tokenStart) {
        tokens.append(text.mid(tokenStart));
    }
    return tokens;
}

// Judges a character by its first code point, so "e" followed by a combining accent still counts
// as a letter. A surrogate pair is joined first, because the property is asked of a whole code
// point.
bool firstScalarIs(QStringView character, bool (*property)(char32_t)) {
    if (character.isEmpty()) {
        return false;
    }
    char32_t c = character[0].unicode();
    if (character[0].isHighSurrogate() && character.size() > 1 && character[1].isLowSurrogate()) {
        c = QChar::surrogateToUcs4(character[0], character[1]);
    }
    return property(c);
}

} // namespace

// Entries must be lower case and without outer punctuation, because they are compared with what
// tokenCore returns: "Um..." is found as "um".
const QSet<QString>& TextTidy::fillerSounds() {
    static const QSet<QString> sounds{
        QStringLiteral("uh"),    QStringLiteral("uhh"),  QStringLiteral("uhhh"), QStringLiteral("um"),
        QStringLiteral("umm"),   QStringLiteral("ummm"), QStringLiteral("uhm"),  QStringLiteral("uhmm"),
        QStringLiteral("er"),    QStringLiteral("err"),  QStringLiteral("erm"),  QStringLiteral("ahem"),
        QStringLiteral("hmm"),   QStringLiteral("hmmm"), QStringLiteral("mmm"),  QStringLiteral("mhm"),
        QStringLiteral("mmhmm"),
    };
    return sounds;
}

// Only these words are dropped when repeated, so doubles such as "very very" or "had had" stay.
const QSet<QString>& TextTidy::stutterWords() {
    static const QSet<QString> words{
        QStringLiteral("the"),  QStringLiteral("a"),    QStringLiteral("an"),  QStringLiteral("i"),
        QStringLiteral("you"),  QStringLiteral("he"),   QStringLiteral("she"), QStringLiteral("it"),
        QStringLiteral("we"),   QStringLiteral("they"), QStringLiteral("and"), QStringLiteral("but"),
        QStringLiteral("so"),   QStringLiteral("to"),   QStringLiteral("of"),  QStringLiteral("that"),
        QStringLiteral("this"), QStringLiteral("is"),   QStringLiteral("was"), QStringLiteral("in"),
        QStringLiteral("on"),   QStringLiteral("at"),   QStringLiteral("for"), QStringLiteral("my"),
        QStringLiteral("your"),
    };
    return words;
}

// Variants match in any letter case and are applied in list order. Those with a space need exactly
// one, which apply ensures by collapsing space runs first. An entry that maps to itself, such as
// "nginx", undoes a capital set at the start of a sentence.
const QList<std::pair<QString, QString>>& TextTidy::canonicalTerms() {
    static const QList<std::pair<QString, QString>> terms{
        {QStringLiteral("chatgpt"), QStringLiteral("ChatGPT")},
        {QStringLiteral("chat gpt"), QStringLiteral("ChatGPT")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI")},
        {QStringLiteral("open ai"), QStringLiteral("OpenAI")},
        {QStringLiteral("claude"), QStringLiteral("Claude")},
        {QStringLiteral("anthropic"), QStringLiteral("Anthropic")},
        {QStringLiteral("github"), QStringLiteral("GitHub")},
        {QStringLiteral("gitlab"), QStringLiteral("GitLab")},
        {QStringLiteral("iphone"), QStringLiteral("iPhone")},
        {QStringLiteral("ipad"), QStringLiteral("iPad")},
        {QStringLiteral("ipados"), QStringLiteral("iPadOS")},
        {QStringLiteral("imac"), QStringLiteral("iMac")},
        {QStringLiteral("macbook"), QStringLiteral("MacBook")},
        {QStringLiteral("airpods"), QStringLiteral("AirPods")},
        {QStringLiteral("macos"), QStringLiteral("macOS")},
        {QStringLiteral("ios"), QStringLiteral("iOS")},
        {QStringLiteral("tvos"), QStringLiteral("tvOS")},
        {QStringLiteral("watchos"), QStringLiteral("watchOS")},
        {QStringLiteral("javascript"), QStringLiteral("JavaScript")},
        {QStringLiteral("typescript"), QStringLiteral("TypeScript")},
        {QStringLiteral("nodejs"), QStringLiteral("Node.js")},
        {QStringLiteral("node js"), QStringLiteral("Node.js")},
        {QStringLiteral("postgresql"), QStringLiteral("PostgreSQL")},
        {QStringLiteral("mysql"), QStringLiteral("MySQL")},
        {QStringLiteral("youtube"), QStringLiteral("YouTube")},
        {QStringLiteral("linkedin"), QStringLiteral("LinkedIn")},
        {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
        {QStringLiteral("whatsapp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("paypal"), QStringLiteral("PayPal")},
        {QStringLiteral("powerpoint"), QStringLiteral("PowerPoint")},
        {QStringLiteral("wifi"), QStringLiteral("Wi-Fi")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini")},
        {QStringLiteral("copilot"), QStringLiteral("Copilot")},
        {QStringLiteral("midjourney"), QStringLiteral("Midjourney")},
        {QStringLiteral("huggingface"), QStringLiteral("Hugging Face")},
        {QStringLiteral("hugging face"), QStringLiteral("Hugging Face")},
        {QStringLiteral("spotify"), QStringLiteral("Spotify")},
        {QStringLiteral("photoshop"), QStringLiteral("Photoshop")},
        {QStringLiteral("gmail"), QStringLiteral("Gmail")},
        {QStringLiteral("outlook"), QStringLiteral("Outlook")},
        {QStringLiteral("reddit"), QStringLiteral("Reddit")},
        {QStringLiteral("instagram"), QStringLiteral("Instagram")},
        {QStringLiteral("facebook"), QStringLiteral("Facebook")},
        {QStringLiteral("figma"), QStringLiteral("Figma")},
        {QStringLiteral("dropbox"), QStringLiteral("Dropbox")},
        {QStringLiteral("kubernetes"), QStringLiteral("Kubernetes")},
        {QStringLiteral("xcode"), QStringLiteral("Xcode")},
        {QStringLiteral("vscode"), QStringLiteral("VS Code")},
        {QStringLiteral("vs code"), QStringLiteral("VS Code")},
        {QStringLiteral("nginx"), QStringLiteral("nginx")},
        {QStringLiteral("graphql"), QStringLiteral("GraphQL")},
        {QStringLiteral("mongodb"), QStringLiteral("MongoDB")},
        {QStringLiteral("bitcoin"), QStringLiteral("Bitcoin")},
        {QStringLiteral("ethereum"), QStringLiteral("Ethereum")},
        {QStringLiteral("json"), QStringLiteral("JSON")},
        {QStringLiteral("sql"), QStringLiteral("SQL")},
        {QStringLiteral("gpu"), QStringLiteral("GPU")},
        {QStringLiteral("cpu"), QStringLiteral("CPU")},
        {QStringLiteral("sdk"), QStringLiteral("SDK")},
        // The product's own name: any capitalisation comes out in its own spelling.
        {QStringLiteral("Voxtrel"), QStringLiteral("Voxtrel")},
    };
    return terms;
}

QString TextTidy::apply(const QString& text, const Mode& mode) {
    return apply(text, mode.removesFillers(), mode.tidiesText());
}

// Names come last because sentence capitals would spoil them: "nginx runs" becomes "Nginx runs"
// and then "nginx runs" again. Fillers go first so that the word left in front gets the capital:
// "um, hello" ends as "Hello".
QString TextTidy::apply(const QString& text, bool removeFillersFlag, bool tidyTextFlag) {
    QString out = text;
    if (removeFillersFlag) {
        out = removeFillers(out);
    }
    if (tidyTextFlag) {
        out = fixSpacingAndCaps(out);
        out = canonicalizeTerms(out);
    }
    return out;
}

QString TextTidy::removeFillers(const QString& text) {
    const TidyPatterns& p = patterns();
    QString out = text;
    QString folded = UnicodeText::foldCase(out);
    // Stock phrases must go before the text is split, since they span several tokens. Each rule
    // sees the result of the one before: "well, you know, i mean, yes" becomes "well, i mean, yes"
    // and then "well, yes".
    for (const auto& phrase : p.stockPhrases) {
        phrase->apply(out, folded);
    }

    const QSet<QString>& fillers = fillerSounds();
    const QSet<QString>& stutters = stutterWords();
    QStringList kept;
    QString lastKeptCore;
    for (const QString& token : splitAtSpacesAndTabs(out)) {
        const QString core = tokenCore(token);
        // A filler takes its attached marks with it, and a token of listed marks alone goes too.
        // lastKeptCore is not touched here, so in "the um the cat" the second "the" still counts
        // as a repeat and "the cat" remains.
        if (core.isEmpty() || fillers.contains(core)) {
            continue;
        }
        // The first word of a run stays with its own capitals and marks: "The the the cat" gives
        // "The cat".
        if (!kept.isEmpty() && core == lastKeptCore && stutters.contains(core)) {
            continue;
        }
        kept.append(token);
        lastKeptCore = core;
    }
    return normalizeCommasAndSpaces(kept.join(u' '));
}

QString TextTidy::normalizeCommasAndSpaces(const QString& text) {
    const TidyPatterns& p = patterns();
    QString out = collapseSpaceRuns(text);
    // Removing the spaces first brings the commas together: "yes , , no" becomes "yes,, no" here
    // and "yes, no" in the next step.
    out = p.spaceBeforePunctuation.replaceAll(out, QStringLiteral("$1"));
    out = p.commaRuns.replaceAll(out, QStringLiteral(","));
    out = p.leadingJunk.replaceAll(out, QString());
    return UnicodeText::trimWhitespace(out);
}

QString TextTidy::fixSpacingAndCaps(const QString& text) {
    const TidyPatterns& p = patterns();
    QString out = collapseSpaceRuns(text);
    // This must come before the capitals: capitalizeSentences looks at the character directly
    // before a full stop, and in "hello . bye" that would be a space, leaving "bye" in lower case.
    out = p.spaceBeforePunctuation.replaceAll(out, QStringLiteral("$1"));
    out = p.loneLowerI.replaceAll(out, QStringLiteral("I"));
    out = capitalizeSentences(out);
    return UnicodeText::trimWhitespace(out);
}

QString TextTidy::capitalizeSentences(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    // True while the next letter is due a capital, which includes the first letter of the text.
    bool capitalizeNext = true;
    QStringView previous = u" ";
    const QList<qsizetype> bounds = UnicodeText::graphemeBoundaries(text);
    for (qsizetype i = 1; i < bounds.size(); ++i) {
        const QStringView character = QStringView(text).mid(bounds[i - 1], bounds[i] - bounds[i - 1]);
        const bool isLetter = firstScalarIs(character, &UnicodeText::isAlphabetic);
        if (capitalizeNext && isLetter) {
            out.append(UnicodeText::upper(character.toString()));
            capitalizeNext = false;
        } else {
            out.append(character);
            if (character == u"\n") {
                capitalizeNext = true;
            } else if (character == u"." || character == u"!" || character == u"?") {
                // A mark ends a sentence only directly after a letter. In "wait... what" the first
                // dot sets the flag and the second, which follows a dot, clears it, so "what"
                // stays lower case. A dot after a digit clears it too.
                capitalizeNext = firstScalarIs(previous, &UnicodeText::isAlphabetic);
            } else {
                // White space keeps a pending capital alive and any other character cancels it, so
                // in "Done. 3 cats" the digit leaves "cats" in lower case.
                capitalizeNext = capitalizeNext && firstScalarIs(character, &UnicodeText::isWhitespace);
            }
        }
        previous = character;
    }
    return out;
}

QString TextTidy::canonicalizeTerms(const QString& text) {
    QString out = text;
    QString folded = UnicodeText::foldCase(out);
    // One fold serves the whole list, so a text without known names costs one plain search per
    // rule and no matching.
    for (const auto& rule : patterns().canonical) {
        rule->apply(out, folded);
    }
    return out;
}

} // namespace kelvo
