/*
 * Checks the JSON form of the small stored records (word replacements, snippets, app rules and
 * transcripts) and the network policy. Lists go through JsonList, which calls on each record type
 * to read its own fields and gives up the whole list when one entry fails. The policy test covers
 * a process-wide flag and the test for loopback addresses.
 */
#include "Models/AppModeRule.h"
#include "Models/JsonList.h"
#include "Models/NetworkPolicy.h"
#include "Models/Snippet.h"
#include "Models/TranscriptRecord.h"
#include "Models/WordReplacement.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace kelvo;

// Each default construction draws a new id, so two fresh records differ even though their texts
// are equal.
TEST(Records, FreshValuesHaveRandomIdsAndEmptyTexts) {
    const WordReplacement a, b;
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.id.isNull());
    EXPECT_TRUE(a.from.isEmpty() && a.to.isEmpty());
    const Snippet s;
    EXPECT_TRUE(s.trigger.isEmpty() && s.expansion.isEmpty());
}

TEST(Records, ListsRoundTripAndFailWhole) {
    // The values are given by position, id first, so swapping two text fields in the struct would
    // still compile. Empty texts are valid and must survive the round trip.
    const std::vector<WordReplacement> fixes{{QUuid::createUuid(), "kelvin", "Kelvo"},
                                             {QUuid::createUuid(), "", ""}};
    EXPECT_EQ(JsonList::decode<WordReplacement>(JsonList::encode(fixes)), fixes);
    const std::vector<Snippet> snippets{{QUuid::createUuid(), "my address", "1 Main St\nTown"}};
    EXPECT_EQ(JsonList::decode<Snippet>(JsonList::encode(snippets)), snippets);
    const std::vector<AppModeRule> rules{
        {QUuid::createUuid(), "org.gnome.Terminal", "Terminal", QUuid::createUuid()}};
    EXPECT_EQ(JsonList::decode<AppModeRule>(JsonList::encode(rules)), rules);

    // The first entry is complete and the second lacks "to"; the good one must not be returned
    // alone.
    const QByteArray missingTo =
        R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","from":"a","to":"b"},
            {"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3302","from":"c"}])";
    EXPECT_FALSE(JsonList::decode<WordReplacement>(missingTo));
    // The rule's own id is valid, so the refusal comes from modeID, which has to be an id as well.
    const QByteArray badModeId =
        R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","bundleID":"x","appName":"X","modeID":"nope"}])";
    EXPECT_FALSE(JsonList::decode<AppModeRule>(badModeId));
}

TEST(Records, TranscriptDatesCountFrom2001) {
    TranscriptRecord r;
    // One minute after the start of 2001 in UTC, hence 60.0 seconds in the JSON.
    r.date = QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC);
    r.modeName = "As spoken";
    r.raw = "hello";
    const QJsonObject o = r.toJson();
    EXPECT_EQ(o.value("date").toDouble(), 60.0);
    EXPECT_FALSE(o.contains("cleaned"));
    EXPECT_EQ(TranscriptRecord::fromJson(o), r);

    // The current time has a fraction of a second, which must come through the stored number to
    // the millisecond.
    r.date = QDateTime::currentDateTimeUtc();
    r.cleaned = "Hello.";
    const auto back = JsonList::decode<TranscriptRecord>(JsonList::encode(std::vector{r}));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->front(), r);

    QJsonObject fractional = o;
    // Dates before 2001 are negative: a quarter of a second before the start is 23:59:59.750 on
    // the last day of 2000.
    fractional.insert("date", -0.25);
    EXPECT_EQ(TranscriptRecord::fromJson(fractional)->date,
              QDateTime(QDate(2000, 12, 31), QTime(23, 59, 59, 750), Qt::UTC));
}

TEST(Records, TranscriptRequiredKeys) {
    const QJsonObject good = QJsonDocument::fromJson(R"({"id":"3f2504e0-4f89-11d3-9a0c-0305e82c3301",
        "date":1.5,"modeName":"M","raw":"r","cleaned":null})")
                                 .object();
    ASSERT_TRUE(TranscriptRecord::fromJson(good));
    EXPECT_FALSE(TranscriptRecord::fromJson(good)->cleaned);
    for (const char* key : {"id", "date", "modeName", "raw"}) {
        QJsonObject o = good;
        o.remove(QLatin1String(key));
        EXPECT_FALSE(TranscriptRecord::fromJson(o)) << key;
    }
    QJsonObject huge = good;
    // In milliseconds this is 1e303, far beyond the 64-bit count that QDateTime uses, so it must
    // be refused before it is converted.
    huge.insert("date", 1e300);
    EXPECT_FALSE(TranscriptRecord::fromJson(huge));
}

TEST(NetworkPolicy, AirgapFlagAndLoopbackHosts) {
    EXPECT_FALSE(NetworkPolicy::airgap());
    NetworkPolicy::setAirgap(true);
    EXPECT_TRUE(NetworkPolicy::airgap());
    // The flag outlives the test, so it is put back for whatever runs later in the same process.
    NetworkPolicy::setAirgap(false);

    const struct {
        const char* url;
        bool loopback;
    } cases[] = {
        {"http://localhost:11434/v1", true},
        {"http://LOCALHOST/", true},
        {"http://127.0.0.1:8080", true},
        {"http://[::1]:8080/x", true},
        {"http://127.0.0.2/", false},
        {"https://api.openai.com", false},
        {"file:///tmp/x", false},
        {"localhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkPolicy::isLoopback(QUrl(QString::fromLatin1(c.url))), c.loopback) << c.url;
}
