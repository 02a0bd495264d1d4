#include "QStringPrinter.h"
#include "Text/IcuRegex.h"
#include "TextPasses.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace kelvo {
namespace {

QString randomText(std::mt19937& rng, const QStringList& pieces, int maxPieces) {
    std::uniform_int_distribution<int> count(0, maxPieces);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString out;
    for (int n = count(rng); n > 0; --n) {
        out += pieces[pick(rng)];
    }
    return out;
}

// The tidy patterns that start with a white-space run are written so the matcher scans each run
// once. They must replace exactly what the plain forms replace.
TEST(TidyPatternRewrite, MatchesThePlainPatterns) {
    struct Pair {
        QString plain;
        QString linear;
        QString replacement;
    };
    const Pair pairs[] = {
        {u"\\s+([,.!?;:])"_qs, u"(?<!\\s)\\s++([,.!?;:])"_qs, u"$1"_qs},
        {u"(?i)\\s*,\\s*you know\\s*,"_qs, u"(?i)(?<!\\s)\\s*+,\\s*+you know\\s*+,"_qs, u","_qs},
        {u"(?i)\\s*,\\s*i mean\\s*,"_qs, u"(?i)(?<!\\s)\\s*+,\\s*+i mean\\s*+,"_qs, u","_qs},
    };
    const QStringList pieces = {u" "_qs,        u"\n"_qs,     u"\t"_qs, u"\u2028"_qs, u"\u00a0"_qs,
                                u","_qs,        u"."_qs,      u"?"_qs,  u"a"_qs,      u"You Know"_qs,
                                u"you know"_qs, u"i mean"_qs, u"😀"_qs};
    std::mt19937 rng(7);
    for (const Pair& p : pairs) {
        const IcuRegex plain(p.plain);
        const IcuRegex linear(p.linear);
        ASSERT_TRUE(plain.isValid() && linear.isValid()) << plain.errorText().toStdString();
        for (int i = 0; i < 4000; ++i) {
            const QString text = randomText(rng, pieces, 12);
            ASSERT_EQ(linear.replaceAll(text, p.replacement), plain.replaceAll(text, p.replacement))
                << "pattern " << p.plain.toStdString() << " on " << testing::PrintToString(text);
        }
    }
}

// Random UTF-8 (invalid sequences included) and random UTF-16 (unpaired surrogates included) go
// through every pass without crashing.
TEST(TextPassesRobustness, SurviveArbitraryInput) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> length(0, 64);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 1500; ++i) {
        std::string bytes(size_t(length(rng)), '\0');
        for (char& c : bytes) {
            c = char(byte(rng));
        }
        test::runEveryTextPass(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        QString utf16(qsizetype(bytes.size() / 2), Qt::Uninitialized);
        std::memcpy(utf16.data(), bytes.data(), size_t(utf16.size()) * 2);
        test::runEveryTextPass(utf16);
    }
    const QStringList pieces = {u"um"_qs, u"the"_qs,      u" "_qs,      u","_qs,        u"."_qs,
                                u"\n"_qs, u"you know"_qs, u"\u0301"_qs, u"👍🏽"_qs, u"\xd800"_qs,
                                u"i"_qs,  u"ios"_qs,      u"'"_qs,      u"\u2028"_qs,   u"ß"_qs};
    for (int i = 0; i < 1500; ++i) {
        test::runEveryTextPass(randomText(rng, pieces, 30));
    }
}

// Long runs of white space, commas or line breaks used to make the tidy patterns rescan the run
// from every position; they must finish promptly (a hang shows up as the test's timeout).
TEST(TextPassesRobustness, FinishLongPathologicalRuns) {
    for (const QString& unit : {u"\n"_qs, u" "_qs, u"\n,"_qs, u", "_qs, u"\u2028 "_qs, u"um "_qs, u"a"_qs}) {
        test::runEveryTextPass(unit.repeated(50000) + u"x"_qs);
    }
}

} // namespace
} // namespace kelvo
