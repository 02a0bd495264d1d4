// The Usage page: word counts and speaking time, the seven-day window and chart, the per-mode
// counts, and the managed service's usage over loopback HTTP.
#include "UI/Pages/UsagePage.h"

#include "Storage/SettingsStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"
#include "UI/Widgets/WeeklyChart.h"
#include "support/HttpTestServer.h"

#include <QDir>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using test::HttpResponse;
using test::HttpTestServer;

// Builds the dated records that the counting checks work on. The first tests call the static
// counting functions and the chart's day builder directly, with a fixed date wherever a day
// boundary matters. The fixture then puts a whole page over a history, settings and a pinned
// clock, and reads the texts it shows. For the managed service, a local HTTP server supplies the
// answer, and the base URL and credential reach the page through callbacks.
TranscriptRecord at(const QDateTime& date, const QString& raw,
                    const QString& mode = QStringLiteral("Polished")) {
    TranscriptRecord r;
    r.date = date;
    r.raw = raw;
    r.modeName = mode;
    return r;
}

// Speaking time is taken at 130 words a minute. Below an hour it is rounded: 195 / 130 = 1.5 gives
// 2 min and 7669 / 130 = 58.99 gives 59 min. From an hour on the part minute is dropped: 10000 /
// 130 = 76.9 gives 1h 16m. Less than one full minute is not rounded up, so 129 words stay at <1
// min.
TEST(UsageCounts, MinutesTable) {
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, QStringLiteral("<1 min")},     {129, QStringLiteral("<1 min")},  {130, QStringLiteral("1 min")},
        {195, QStringLiteral("2 min")},    {7669, QStringLiteral("59 min")}, {7800, QStringLiteral("1h 0m")},
        {10000, QStringLiteral("1h 16m")}, {16250, QStringLiteral("2h 5m")},
    };
    for (const auto& [words, text] : cases)
        EXPECT_EQ(UsagePage::minutes(words), text) << words;
}

TEST(UsageCounts, WordsSplitAtSpaceLineFeedAndTabButNotCarriageReturn) {
    TranscriptRecord cleaned = at(QDateTime::currentDateTime(), QStringLiteral("one two three four"));
    // The cleaned text is counted in place of the raw one, which has four words. Runs of
    // separators and blanks at either end add no empty words, so this gives 3.
    cleaned.cleaned = QStringLiteral("  a\tb\n\nc  ");
    const TranscriptRecord crlf = at(QDateTime::currentDateTime(), QStringLiteral("x\r\ny\rz"));
    EXPECT_EQ(UsagePage::words({cleaned}), 3);
    // Only the line feed splits here: the words are "x" with its carriage return, and "y" and "z"
    // joined by theirs.
    EXPECT_EQ(UsagePage::words({crlf}), 2);
    EXPECT_EQ(UsagePage::words({cleaned, crlf}), 5);
    EXPECT_EQ(UsagePage::words({at(QDateTime::currentDateTime(), QString())}), 0);
}

TEST(UsageCounts, SevenDayWindowIncludesItsStartAndTodayFollowsTheLocalDay) {
    const QDateTime now(QDate(2026, 3, 18), QTime(9, 30));
    const std::vector<TranscriptRecord> records = {
        at(now, QStringLiteral("now")),
        at(QDateTime(now.date(), QTime(0, 0)), QStringLiteral("midnight")),
        at(QDateTime(now.date(), QTime(0, 0)).addSecs(-1), QStringLiteral("yesterday")),
        at(now.addDays(-7), QStringLiteral("exactly seven days")),
        at(now.addDays(-7).addSecs(-1), QStringLiteral("a second older")),
    };
    // Today starts at local midnight, inclusive: "now" and "midnight" count, the record one second
    // before midnight does not.
    EXPECT_EQ(UsagePage::todays(records, now).size(), 2u);
    const auto week = UsagePage::lastSevenDays(records, now);
    ASSERT_EQ(week.size(), 4u);
    // The week is a rolling one that reaches back to 09:30 on 11 March, inclusive, and the records
    // keep their order, so the oldest one kept comes last.
    EXPECT_EQ(week.back().raw, QStringLiteral("exactly seven days"));
}

TEST(UsageCounts, ChartHasSevenDaysScaledToTheBusiest) {
    const QDateTime now(QDate(2026, 3, 18), QTime(9, 30)); // a Wednesday
    const auto empty = WeeklyChart::days({}, now);
    ASSERT_EQ(empty.size(), 7u);
    for (const auto& day : empty) {
        // With no words at all there is no busiest day to divide by; each day falls back to the
        // minimum bar and the faint opacity.
        EXPECT_EQ(day.barHeight, 4);
        EXPECT_EQ(day.opacity, 0.15);
    }
    EXPECT_EQ(empty.back().label, QStringLiteral("Today"));
    // The days run from oldest to newest, so the first is six days before 18 March.
    EXPECT_EQ(empty.front().label, QLocale().toString(QDate(2026, 3, 12), QStringLiteral("ddd")));

    const std::vector<TranscriptRecord> records = {
        at(now, QStringLiteral("a b c d")),
        at(now.addSecs(-3600), QStringLiteral("e f g h i j")), // same day: 10 words today
        at(now.addDays(-2), QStringLiteral("one")),
        at(now.addDays(-6), QStringLiteral("w w w w w")),
        at(now.addDays(-7), QStringLiteral("outside the chart")),
    };
    // The chart covers calendar days 12 to 18 March. The record seven days back falls on 11 March
    // and is left out, although lastSevenDays would still include it.
    const auto days = WeeklyChart::days(records, now);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days[6].words, 10);
    EXPECT_EQ(days[6].barHeight, 90);
    EXPECT_EQ(days[6].opacity, 0.8);
    EXPECT_EQ(days[4].words, 1);
    // Bars scale to the busiest day, 10 words at height 90: 1 word gives 9 and 5 words give 45. A
    // day without words keeps the minimum of 4.
    EXPECT_EQ(days[4].barHeight, 9);
    EXPECT_EQ(days[0].words, 5);
    EXPECT_EQ(days[0].barHeight, 45);
    EXPECT_EQ(days[1].barHeight, 4);
    EXPECT_EQ(days[1].opacity, 0.15);
}

class UsagePageTest : public ::testing::Test {
protected:
    UsagePageTest()
        : defaults(QDir::home().filePath(QStringLiteral("settings.json"))), settings(defaults),
          history(QDir::home().filePath(QStringLiteral("history.json")), 200) {}

    // Each call destroys the page made before it, so a reference from an earlier call must not be
    // used afterwards. An empty base or credential stands for an account that lacks it.
    UsagePage& makePage(std::optional<QUrl> base,
                        std::optional<QString> credential = QStringLiteral("token-1")) {
        UsagePage::CloudAccount account{[base] { return base; }, [credential] { return credential; }};
        page = std::make_unique<UsagePage>(history, settings, &network, account, [this] { return now; });
        page->resize(760, 900);
        return *page;
    }

    const QDateTime now{QDate(2026, 3, 18), QTime(9, 30)};
    // Must stay ahead of settings, which is constructed from it: members are initialised in
    // declaration order.
    UserDefaults defaults;
    SettingsStore settings;
    TranscriptHistory history;
    QNetworkAccessManager network;
    // Declared last so that it is destroyed first, while the history, settings and network manager
    // it was given still exist.
    std::unique_ptr<UsagePage> page;
};

TEST_F(UsagePageTest, StatCardsAndByModeCountTheHistory) {
    history.add(at(now.addDays(-3), QStringLiteral("old words here"), QStringLiteral("Email")));
    history.add(at(now.addSecs(-60), QStringLiteral("hello world"), QStringLiteral("Polished")));
    history.add(at(now, QStringLiteral("again"), QStringLiteral("Polished")));
    settings.setLifetimeWords(10000);
    settings.setLifetimeDictations(1);
    UsagePage& p = makePage(std::nullopt);
    p.show();
    EXPECT_EQ(p.statWords(0), QStringLiteral("3"));
    EXPECT_EQ(p.statDictations(0), QStringLiteral("2 dictations"));
    // The three words from three days ago join today's three. The lifetime figures below come from
    // the settings, not from the history, which holds only three records.
    EXPECT_EQ(p.statWords(1), QStringLiteral("6"));
    EXPECT_EQ(p.statWords(2), QStringLiteral("10000"));
    EXPECT_EQ(p.statDictations(2), QStringLiteral("1 dictation"));
    EXPECT_EQ(p.statSpoken(2), QStringLiteral("≈ 1h 16m spoken"));
    EXPECT_TRUE(p.byModeCard()->isVisible());
    EXPECT_FALSE(p.cloudCard()->isVisible());
    const auto counts = UsagePage::countsByMode(history.records());
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], std::make_pair(QStringLiteral("Polished"), qint64(2)));

    history.clear();
    // The page built before the clear follows the history by itself; it is not made anew.
    EXPECT_FALSE(p.byModeCard()->isVisible());
    EXPECT_EQ(p.statWords(0), QStringLiteral("0"));
}

TEST_F(UsagePageTest, ManagedUsageAnswers) {
    HttpTestServer server;
    ASSERT_TRUE(server.isListening());
    struct Case {
        HttpResponse response;
        // When false, cloudError() must be true and the three fields below are not compared.
        bool loaded;
        int bar; // per mille
        QString used;
        QString left;
    };
    // Use above the cap fills the bar and leaves 0, not -20. A cap of 0 gives an empty bar instead
    // of a division by zero, and a "remaining" in the answer is shown as it is; without one, 100 -
    // 25 gives 75. A refusal, a count that is not a number and an array in place of an object all
    // end in the error text.
    const std::vector<Case> cases = {
        {HttpResponse::json(200, R"({"used":120,"cap":100})"), true, 1000, QStringLiteral("120 / 100 words"),
         QStringLiteral("0 left")},
        {HttpResponse::json(200, R"({"used":10,"cap":0,"remaining":5})"), true, 0,
         QStringLiteral("10 / 0 words"), QStringLiteral("5 left")},
        {HttpResponse::json(200, R"({"used":25,"cap":100})"), true, 250, QStringLiteral("25 / 100 words"),
         QStringLiteral("75 left")},
        {HttpResponse::json(401, R"({"error":"unauthorized"})"), false, 0, {}, {}},
        {HttpResponse::json(200, R"({"used":"many","cap":100})"), false, 0, {}, {}},
        {HttpResponse::json(200, R"([1,2])"), false, 0, {}, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        server.route("/v1/usage", c.response);
        UsagePage& p = makePage(server.url(QStringLiteral("/")));
        p.show();
        EXPECT_TRUE(p.cloudCard()->isVisible()) << i;
        // waitFor runs an event loop until the coroutine ends, so the reply has been handled
        // before the checks below.
        QCoro::waitFor(p.loadCloudUsage());
        EXPECT_EQ(server.lastRequest().header("Authorization"), QByteArray("Bearer token-1")) << i;
        ASSERT_EQ(p.cloud().has_value(), c.loaded) << i;
        EXPECT_EQ(p.cloudError(), !c.loaded) << i;
        if (c.loaded) {
            EXPECT_EQ(p.cloudBar()->value(), c.bar) << i;
            EXPECT_EQ(p.cloudUsedText(), c.used) << i;
            EXPECT_EQ(p.cloudLeftText(), c.left) << i;
            EXPECT_TRUE(p.cloudStatusText().isEmpty()) << i;
        } else {
            EXPECT_EQ(p.cloudStatusText(), QStringLiteral("Couldn't load cloud usage right now.")) << i;
        }
    }
}

TEST_F(UsagePageTest, NoCredentialMeansNoRequest) {
    HttpTestServer server;
    server.route("/v1/usage", HttpResponse::json(200, R"({"used":1,"cap":2})"));
    UsagePage& p = makePage(server.url(QStringLiteral("/")), std::nullopt);
    p.show();
    QCoro::waitFor(p.loadCloudUsage());
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(p.cloud().has_value());
    // A missing credential is not reported as a failure, and the card stays visible because a base
    // URL is set; without one it is hidden.
    EXPECT_FALSE(p.cloudError());
    EXPECT_TRUE(p.cloudCard()->isVisible());
}

} // namespace
} // namespace kelvo
