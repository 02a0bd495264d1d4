/*
 * Compares a search for several literal keys with an ICU regular expression that joins the same
 * keys by a bar. Both sides mark their matches in the text, so one string comparison checks their
 * number, position and extent. Random keys and texts share a small set of pieces, which makes full
 * and partial hits frequent. A separate test pins the indexes of a single match.
 */
#include "Text/LiteralAlternation.h"

#include "QStringPrinter.h"
#include "Text/IcuRegex.h"
#include "Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvo {
namespace {

// Marks every match as "<matched>" so two matchers can be compared by their output.
QString markedByAlternation(const QString& text, const QStringList& keys) {
    QString out;
    qsizetype copied = 0;
    // Relies on findAll returning matches in text order without overlap: copied is the end of the
    // last match, and the gap up to the next one is taken over unmarked.
    for (const auto& m : LiteralAlternation(keys).findAll(text)) {
        out += text.mid(copied, m.start - copied) + u'<' + text.mid(m.start, m.end - m.start) + u'>';
        copied = m.end;
    }
    return out + text.mid(copied);
}

QString markedByIcu(const QString& text, const QStringList& keys) {
    QStringList escaped;
    for (const QString& key : keys) {
        // The pieces include . and *, which would act as operators if left unescaped.
        escaped.append(UnicodeText::escapeRegex(key));
    }
    const IcuRegex regex(escaped.join(u'|'), /*caseInsensitive=*/true);
    EXPECT_TRUE(regex.isValid()) << regex.errorText().toStdString();
    return regex.replaceEach(text, [](const QString& m) { return u'<' + m + u'>'; });
}

// The trie must find exactly what the ICU alternation finds, including case folds that change
// length (ß/ss, ﬁ/fi, İ), final sigma, the Kelvin sign, combining marks, emoji and unpaired
// surrogates.
TEST(LiteralAlternation, FindsWhatTheIcuAlternationFinds) {
    const QStringList pieces = {
        u"a"_qs, u"A"_qs,      u"s"_qs,      u"S"_qs,  u"ß"_qs, u"ẞ"_qs, u"ſ"_qs, u"k"_qs,
        u"K"_qs, u"\u212a"_qs, u"ﬁ"_qs,      u"fi"_qs, u"F"_qs, u"İ"_qs, u"i"_qs, u"ı"_qs,
        u"é"_qs, u"e"_qs,      u"\u0301"_qs, u"Σ"_qs,  u"σ"_qs, u"ς"_qs, u"😀"_qs, u"\xd83d"_qs,
        u"."_qs, u"*"_qs,      u" "_qs,      u"\n"_qs, u"ǅ"_qs, u"ǆ"_qs, u"ΐ"_qs,
    };
    // The fixed seed gives the same sequence on each run, so a failing round can be repeated.
    std::mt19937 rng(3);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    auto randomText = [&](int maxLength) {
        QString s;
        // Draws at least one piece, so no key is empty.
        for (int n = std::uniform_int_distribution<int>(1, maxLength)(rng); n > 0; --n) {
            s += pieces[pick(rng)];
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        QStringList keys;
        for (int n = std::uniform_int_distribution<int>(1, 5)(rng); n > 0; --n) {
            keys.append(randomText(3));
        }
        const QString text = randomText(14);
        ASSERT_EQ(markedByAlternation(text, keys), markedByIcu(text, keys))
            << "keys " << testing::PrintToString(keys.join(u" | ")) << " text "
            << testing::PrintToString(text);
    }
}

TEST(LiteralAlternation, EarlierKeyWinsAtOnePosition) {
    // Both keys start at 1 in xabc; ab is listed first and beats the longer abc, giving the
    // half-open range 1 to 3. A caller that wants the longest key must list it first.
    const QList<LiteralAlternation::Match> matches =
        LiteralAlternation({u"ab"_qs, u"abc"_qs}).findAll(u"xabc"_qs);
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].start, 1);
    EXPECT_EQ(matches[0].end, 3);
    EXPECT_EQ(matches[0].key, 0);
}

} // namespace
} // namespace kelvo
