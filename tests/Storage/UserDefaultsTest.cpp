/*
 * Tests a key-value store that keeps typed values in one JSON file. Values are set, the file is
 * opened again by a new object, and each is read back through the getter of its own type; a getter
 * of another type finds nothing. Other tests place damaged or blocked files at the path first, to
 * check what is copied aside and what a failed write reports.
 */
#include "Storage/UserDefaults.h"

#include "StorageTestFiles.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Kelvo/defaults.json"); }
};

} // namespace

TEST_F(UserDefaultsTest, StandardFileLivesUnderXdgConfig) {
    EXPECT_EQ(UserDefaults::standardFilePath(),
              QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/Kelvo/defaults.json");
}

TEST_F(UserDefaultsTest, TypedValuesSurviveRestartAndReadStrictly) {
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The 11 bytes include the literal's closing zero.
    const QByteArray blob("\x00\x01\xff binary", 11);
    {
        UserDefaults d(path());
        EXPECT_FALSE(d.contains("flag"));
        EXPECT_TRUE(d.setBool("flag", true));
        // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, so the
        // integer must be stored and parsed as one.
        d.setInteger("count", 9007199254740993LL); // not representable as a double
        d.setString("text", "Grüße \"quoted\"");
        d.setStringArray("list", {"en", "et"});
        d.setData("blob", blob);
        d.setString("gone", "x");
        d.remove("gone");
    }
    // Owner read and write only.
    EXPECT_EQ(fileMode(path()), 0600);
    UserDefaults d(path());
    EXPECT_EQ(d.boolValue("flag"), true);
    EXPECT_EQ(d.integerValue("count"), 9007199254740993LL);
    EXPECT_EQ(d.stringValue("text"), "Grüße \"quoted\"");
    EXPECT_EQ(d.stringArrayValue("list"), QStringList({"en", "et"}));
    EXPECT_EQ(d.dataValue("blob"), blob);
    EXPECT_FALSE(d.contains("gone"));
    // A value of another kind reads as absent.
    EXPECT_EQ(d.boolValue("count"), std::nullopt);
    EXPECT_EQ(d.integerValue("flag"), std::nullopt);
    EXPECT_EQ(d.stringValue("blob"), std::nullopt);
    EXPECT_EQ(d.dataValue("text"), std::nullopt);
    EXPECT_EQ(d.stringArrayValue("text"), std::nullopt);
}

TEST_F(UserDefaultsTest, MistypedEntriesInTheFileStayUntouched) {
    // Valid JSON whose entries do not fit the getters: a text for a bool, a list with a number in
    // it, data that does not decode and a fraction for an integer.
    writeBytes(path(), R"({"flag":"yes","list":["a",1],"blob":{"$data":"***"},"n":1.5})");
    UserDefaults d(path());
    EXPECT_EQ(d.boolValue("flag"), std::nullopt);
    EXPECT_EQ(d.stringArrayValue("list"), std::nullopt);
    EXPECT_EQ(d.dataValue("blob"), std::nullopt);
    EXPECT_EQ(d.integerValue("n"), std::nullopt);
    // Setting another key writes the file anew, and the entries that could not be read must be
    // carried over unchanged.
    d.setBool("other", false);
    const QJsonObject o = QJsonDocument::fromJson(readBytes(path())).object();
    EXPECT_EQ(o.value("flag").toString(), "yes");
    EXPECT_EQ(o.value("n").toDouble(), 1.5);
    // A file that parses as an object is not treated as damaged, whatever its entries hold, so no
    // copy is made.
    EXPECT_FALSE(QFile::exists(path() + ".corrupt"));
}

TEST_F(UserDefaultsTest, DamagedFileIsCopiedAsideBeforeItIsReplaced) {
    // Three kinds of damage: JSON cut off in the middle, valid JSON that is not an object, and
    // bytes that are not text.
    for (const QByteArray& bad :
         {QByteArray("{\"flag\": tru"), QByteArray("[1,2]"), QByteArray("\xff\xfe\x00garbage", 10)}) {
        QFile::remove(path() + ".corrupt");
        writeBytes(path(), bad);
        UserDefaults d(path());
        EXPECT_FALSE(d.contains("flag"));
        EXPECT_FALSE(d.lastError().isEmpty());
        // The copy exists as soon as the file has been opened, before a write could replace the
        // original.
        EXPECT_EQ(readBytes(path() + ".corrupt"), bad);
        EXPECT_EQ(readBytes(path()), bad); // nothing written yet
        EXPECT_TRUE(d.setBool("flag", true));
        // The write that replaces the damaged file must not touch the copy.
        EXPECT_EQ(readBytes(path() + ".corrupt"), bad);
        EXPECT_EQ(UserDefaults(path()).boolValue("flag"), true);
    }
}

TEST_F(UserDefaultsTest, UnreadableFileIsNeverWrittenOver) {
    // A folder where the file should be cannot be read or copied; writes must fail, loudly.
    QDir().mkpath(path());
    UserDefaults d(path());
    QStringList log;
    // The write reports failure through its return value, lastError and the log, and each of the
    // three is checked.
    log = captureLog([&] { EXPECT_FALSE(d.setBool("flag", true)); });
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_FALSE(d.lastError().isEmpty());
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.front().startsWith("com.brisklander.kelvo.defaults"));
    // The value is still kept for this session.
    EXPECT_EQ(d.boolValue("flag"), true);
}

TEST_F(UserDefaultsTest, WritesLeaveNoTemporaryFiles) {
    UserDefaults d(path());
    // Repeated writes to one key, after which the folder must hold the defaults file and no other.
    for (int i = 0; i < 20; ++i)
        d.setInteger("n", i);
    EXPECT_EQ(QDir(dir.filePath("Kelvo")).entryList(QDir::Files), QStringList{"defaults.json"});
}
