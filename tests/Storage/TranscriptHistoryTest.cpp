/*
 * Runs the transcript history against files in a temporary folder. Records go in through add,
 * update and clear, and the tests compare the list in memory, newest first, with the JSON array on
 * disk or with a second history opened on the same path. The last tests cover files that are
 * damaged, blocked or unreadable, where the existing content must not be lost.
 */
#include "Storage/TranscriptHistory.h"

#include "Models/JsonList.h"
#include "StorageTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

TranscriptRecord record(int n) {
    TranscriptRecord r;
    r.modeName = "As spoken";
    r.raw = QStringLiteral("text %1").arg(n);
    return r;
}

class TranscriptHistoryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The Kelvo folder does not exist at the start of a test, so the history has to create it
    // before it can write.
    QString path() const { return dir.filePath("Kelvo/history.json"); }
    QJsonArray fileArray() const { return QJsonDocument::fromJson(readBytes(path())).array(); }
};

} // namespace

TEST_F(TranscriptHistoryTest, StandardFileLivesUnderXdgData) {
    TranscriptHistory h;
    // Reads the variable from the environment of the test run, so the run has to set
    // XDG_DATA_HOME.
    EXPECT_EQ(h.filePath(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Kelvo/history.json");
    EXPECT_EQ(h.maxRecords(), 200);
    EXPECT_TRUE(QFileInfo(QFileInfo(h.filePath()).absolutePath()).isDir());
    EXPECT_FALSE(QFile::exists(h.filePath()));
}

TEST_F(TranscriptHistoryTest, CapDropsOldestAndFileHoldsNewestFirst) {
    TranscriptHistory h(path(), 200);
    for (int i = 1; i <= 201; ++i)
        h.add(record(i));
    ASSERT_EQ(h.records().size(), 200u);
    EXPECT_EQ(h.records().front().raw, "text 201");
    // With 201 records added and room for 200, "text 1" is the one that drops out, which leaves
    // "text 2" as the oldest.
    EXPECT_EQ(h.records().back().raw, "text 2");
    const QJsonArray file = fileArray();
    ASSERT_EQ(file.size(), 200);
    EXPECT_EQ(file.first().toObject().value("raw").toString(), "text 201");
    EXPECT_EQ(fileMode(path()), 0600);
    // Atomic writes leave no temporary files behind.
    EXPECT_EQ(QDir(dir.filePath("Kelvo")).entryList(QDir::Files), QStringList{"history.json"});
}

TEST_F(TranscriptHistoryTest, LongerFileLoadsWholeAndIsCutOnNextAdd) {
    std::vector<TranscriptRecord> old;
    for (int i = 0; i < 250; ++i)
        old.push_back(record(i));
    writeBytes(path(), JsonList::encode(old));
    TranscriptHistory h(path(), 200);
    // Loading does not apply the cap: all 250 records stay. The next add brings the list to 251
    // and cuts it to 200, in memory and in the file.
    EXPECT_EQ(h.records(), old);
    h.add(record(999));
    EXPECT_EQ(h.records().size(), 200u);
    EXPECT_EQ(fileArray().size(), 200);
}

TEST_F(TranscriptHistoryTest, CleanedIsOptionalAndUpdateWrites) {
    TranscriptHistory h(path(), 200);
    TranscriptRecord r = record(1);
    h.add(r);
    // A record without cleaned text leaves the key out instead of writing null or an empty string.
    EXPECT_FALSE(fileArray().first().toObject().contains("cleaned"));
    int changes = 0;
    QObject::connect(&h, &TranscriptHistory::recordsChanged, [&] { ++changes; });
    h.update(r.id, "Text 1.");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(fileArray().first().toObject().value("cleaned").toString(), "Text 1.");
    TranscriptHistory reloaded(path(), 200);
    EXPECT_EQ(reloaded.records().front().cleaned, "Text 1.");
    // The date must come back exactly equal, so the JSON form may not round it.
    EXPECT_EQ(reloaded.records().front().date, h.records().front().date);
}

TEST_F(TranscriptHistoryTest, UpdateOfUnknownIdWritesNothing) {
    TranscriptHistory h(path(), 200);
    h.add(record(1));
    // Had anything been written, the file would be back.
    QFile::remove(path());
    h.update(QUuid::createUuid(), "x");
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(TranscriptHistoryTest, ClearWritesEmptyArray) {
    TranscriptHistory h(path(), 200);
    h.add(record(1));
    h.clear();
    EXPECT_TRUE(h.records().empty());
    EXPECT_EQ(readBytes(path()), "[]");
}

TEST_F(TranscriptHistoryTest, UndecodableFileLoadsEmptyAndIsKeptAside) {
    // The second record lacks "raw". That makes the whole file undecodable, and the valid first
    // record is not loaded on its own.
    const QByteArray missingRaw =
        R"([{"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","date":1,"modeName":"M","raw":"ok"},
            {"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3302","date":2,"modeName":"M"}])";
    for (const QByteArray& bad : {missingRaw, QByteArray("{\"not\":\"array\"}"), QByteArray("\x00\x01", 2)}) {
        // Clears the copy from the previous round, so the check at the end of the loop can only
        // find one made from this content.
        QFile::remove(path() + ".corrupt");
        writeBytes(path(), bad);
        QStringList log;
        log = captureLog([&] {
            TranscriptHistory h(path(), 200);
            EXPECT_TRUE(h.records().empty());
            // Opening the history leaves the damaged file as it is; the first add replaces it.
            EXPECT_EQ(readBytes(path()), bad);
            const TranscriptRecord r = record(1);
            h.add(r);
            EXPECT_EQ(TranscriptHistory(path(), 200).records(), std::vector{r});
        });
        EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
        EXPECT_EQ(readBytes(path() + ".corrupt"), bad);
    }
}

TEST_F(TranscriptHistoryTest, WriteFailureIsLoggedAndMemoryKeepsChange) {
    // The folder is a regular file, so no write can succeed.
    writeBytes(dir.filePath("blocked"), "x");
    TranscriptHistory h(dir.filePath("blocked/history.json"), 200);
    QStringList log = captureLog([&] { h.add(record(1)); });
    // The failed write does not undo the add. The record stays in memory, the log gets one line
    // and lastError is set.
    EXPECT_EQ(h.records().size(), 1u);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(
        log.front().startsWith("com.brisklander.kelvo.history: Failed to persist transcript history: "))
        << log.front().toStdString();
    EXPECT_FALSE(h.lastError().isEmpty());
}

TEST_F(TranscriptHistoryTest, UnreadableFileIsNeverReplaced) {
    QDir().mkpath(path()); // a folder where the file should be
    TranscriptHistory h(path(), 200);
    // The add cannot be stored, and the folder must not be removed to make room for a file.
    QStringList log = captureLog([&] { h.add(record(1)); });
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_FALSE(log.isEmpty());
}
