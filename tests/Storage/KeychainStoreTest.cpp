#include "Storage/KeychainStore.h"

#include "Storage/FakeSecretKeyring.h"
#include "Storage/UserDefaults.h"
#include "StorageTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvo;
using namespace kelvo::test;
using Key = KeychainStore::Key;

namespace {

const QString kCouldntSave = QStringLiteral("Couldn\u2019t save key: ");

class KeychainStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath("config/defaults.json")};

    void SetUp() override { useMachineId("0123456789abcdef0123456789abcdef"); }
    void TearDown() override { KeychainStore::resetEnvironment(); }

    QString path() const { return dir.filePath("data/Kelvo/secrets.dat"); }
    void useMachineId(const QByteArray& id) {
        writeBytes(dir.filePath("machine-id"), id + "\n");
        KeychainStore::setEnvironment({path(), {dir.filePath("machine-id")}, &defaults});
    }
    QJsonObject fileObject() const { return QJsonDocument::fromJson(readBytes(path())).object(); }
};

} // namespace

TEST_F(KeychainStoreTest, DefaultFileLivesUnderXdgData) {
    KeychainStore::resetEnvironment();
    EXPECT_EQ(KeychainStore::filePath(),
              QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/Kelvo/secrets.dat");
    EXPECT_EQ(KeychainStore::entryName(Key::openAIAPIKey), "openai-api-key");
    EXPECT_EQ(KeychainStore::entryName(Key::anthropicAPIKey), "anthropic-api-key");
    EXPECT_EQ(KeychainStore::entryName(Key::customAPIKey), "custom-api-key");
    const QString text = QString::fromUtf8(KeychainStore::applicationText());
    EXPECT_EQ(text.size(), 33);
    EXPECT_EQ(text.toUtf8().size(), 36);
}

TEST_F(KeychainStoreTest, FirstSaveCreatesOwnerOnlyFileWithOneSealedEntry) {
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), std::nullopt);
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_TRUE(KeychainStore::save("sk-test-123456789", Key::openAIAPIKey));
    EXPECT_EQ(KeychainStore::lastErrorMessage(), std::nullopt);
    EXPECT_EQ(fileMode(path()), 0600);
    const QJsonObject o = fileObject();
    ASSERT_EQ(o.keys(), QStringList{"openai-api-key"});
    const QByteArray box = QByteArray::fromBase64(o.value("openai-api-key").toString().toLatin1());
    EXPECT_EQ(box.size(), 12 + 17 + 16);
    EXPECT_FALSE(readBytes(path()).contains("sk-test"));
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), "sk-test-123456789");
    EXPECT_TRUE(KeychainStore::hasKey(Key::openAIAPIKey));
    EXPECT_FALSE(KeychainStore::hasKey(Key::anthropicAPIKey));
}

TEST_F(KeychainStoreTest, FreshNonceEveryTimeAndOtherEntriesUntouched) {
    writeBytes(path(), R"({"someone-else":"keep me"})");
    ASSERT_TRUE(KeychainStore::save("same", Key::customAPIKey));
    const QString first = fileObject().value("custom-api-key").toString();
    ASSERT_TRUE(KeychainStore::save("same", Key::customAPIKey));
    const QString second = fileObject().value("custom-api-key").toString();
    EXPECT_NE(first, second);
    EXPECT_EQ(fileObject().value("someone-else").toString(), "keep me");
    EXPECT_EQ(KeychainStore::load(Key::customAPIKey), "same");
}

TEST_F(KeychainStoreTest, PermissionsAreResetOnEveryWrite) {
    ASSERT_TRUE(KeychainStore::save("a", Key::customAPIKey));
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    ASSERT_TRUE(KeychainStore::save("b", Key::customAPIKey));
    EXPECT_EQ(fileMode(path()), 0600);
    QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    ASSERT_TRUE(KeychainStore::remove(Key::customAPIKey));
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(KeychainStoreTest, TamperedOrForeignValuesCountAsMissing) {
    ASSERT_TRUE(KeychainStore::save("sk-secret-value", Key::anthropicAPIKey));
    const QString sealed = fileObject().value("anthropic-api-key").toString();
    const struct {
        const char* what;
        QString value;
    } cases[] = {
        {"one character changed", QString(sealed).replace(20, 1, sealed[20] == 'A' ? "B" : "A")},
        {"not base64", "!!!not base64!!!"},
        {"too short", QString::fromLatin1(QByteArray(27, 'x').toBase64())},
        {"truncated tag",
         QString::fromLatin1(QByteArray::fromBase64(sealed.toLatin1()).chopped(1).toBase64())},
    };
    for (const auto& c : cases) {
        QJsonObject o = fileObject();
        o.insert("anthropic-api-key", c.value);
        writeBytes(path(), QJsonDocument(o).toJson());
        EXPECT_EQ(KeychainStore::load(Key::anthropicAPIKey), std::nullopt) << c.what;
        EXPECT_FALSE(KeychainStore::hasKey(Key::anthropicAPIKey)) << c.what;
        EXPECT_EQ(KeychainStore::maskedPreview(Key::anthropicAPIKey), std::nullopt) << c.what;
    }
    // The same file on another machine does not decrypt.
    QJsonObject o = fileObject();
    o.insert("anthropic-api-key", sealed);
    writeBytes(path(), QJsonDocument(o).toJson());
    EXPECT_EQ(KeychainStore::load(Key::anthropicAPIKey), "sk-secret-value");
    useMachineId("another-machine");
    EXPECT_EQ(KeychainStore::load(Key::anthropicAPIKey), std::nullopt);
}

TEST_F(KeychainStoreTest, DamagedFileIsCopiedAsideAndLeftInPlace) {
    for (const QByteArray& bad :
         {QByteArray("not json"), QByteArray(R"({"openai-api-key":5})"), QByteArray("[]")}) {
        writeBytes(path() + ".corrupt", "older copy");
        writeBytes(path(), bad);
        EXPECT_FALSE(KeychainStore::save("sk-new", Key::openAIAPIKey));
        EXPECT_EQ(KeychainStore::lastErrorMessage(),
                  kCouldntSave +
                      "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
        EXPECT_EQ(readBytes(path() + ".corrupt"), bad);
        EXPECT_EQ(readBytes(path()), bad);
        // The damaged file may still hold the key: removing it says it could not.
        QString error;
        EXPECT_FALSE(KeychainStore::remove(Key::openAIAPIKey, &error));
        EXPECT_EQ(error, "Couldn\u2019t remove the key: The data couldn\u2019t be read because it isn\u2019t "
                         "in the correct format.");
        EXPECT_EQ(readBytes(path()), bad);
        EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), std::nullopt);
        EXPECT_EQ(KeychainStore::maskedPreview(Key::openAIAPIKey), std::nullopt);
        EXPECT_EQ(KeychainStore::unreadableFiles(), (QStringList{path(), path() + ".corrupt"}));
    }
    // Removing the unreadable files lets keys be saved again; the copy alone is listed too.
    ASSERT_TRUE(KeychainStore::removeUnreadableFiles(nullptr));
    EXPECT_FALSE(QFile::exists(path()) || QFile::exists(path() + ".corrupt"));
    EXPECT_TRUE(KeychainStore::unreadableFiles().isEmpty());
    EXPECT_TRUE(KeychainStore::save("sk-new", Key::openAIAPIKey));
    writeBytes(path() + ".corrupt", "older copy");
    EXPECT_EQ(KeychainStore::unreadableFiles(), QStringList{path() + ".corrupt"});
    ASSERT_TRUE(KeychainStore::removeUnreadableFiles(nullptr));
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), "sk-new");
}

TEST_F(KeychainStoreTest, UnreadableFileIsNotTreatedAsEmpty) {
    QDir().mkpath(path());
    EXPECT_FALSE(KeychainStore::save("sk", Key::openAIAPIKey));
    EXPECT_TRUE(KeychainStore::lastErrorMessage()->startsWith(kCouldntSave + "Couldn\u2019t read"));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(KeychainStoreTest, WriteFailureIsReportedWithTheReason) {
    writeBytes(dir.filePath("file"), "x");
    KeychainStore::setEnvironment(
        {dir.filePath("file/secrets.dat"), {dir.filePath("machine-id")}, &defaults});
    EXPECT_FALSE(KeychainStore::save("sk", Key::openAIAPIKey));
    const QString message = KeychainStore::lastErrorMessage().value_or("");
    EXPECT_TRUE(message.startsWith(kCouldntSave + "Couldn\u2019t")) << message.toStdString();
    EXPECT_FALSE(KeychainStore::remove(Key::openAIAPIKey));
    // The next save clears the message first.
    KeychainStore::setEnvironment({path(), {dir.filePath("machine-id")}, &defaults});
    EXPECT_TRUE(KeychainStore::save("sk", Key::openAIAPIKey));
    EXPECT_EQ(KeychainStore::lastErrorMessage(), std::nullopt);
}

TEST_F(KeychainStoreTest, MaskedPreview) {
    const struct {
        QString key;
        std::optional<QString> preview;
    } cases[] = {
        {"abcdefghijklmnop", QStringLiteral("abcdefg\u2026mnop")},
        {"abcdefghijkl", QStringLiteral("\u2022\u2022\u2022\u2022")},
        {"abcdefghijklm", QStringLiteral("abcdefg\u2026jklm")},
        {"", std::nullopt},
        {QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301xyz1234"),
         QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301\u20261234")},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(KeychainStore::save(c.key, Key::customAPIKey));
        EXPECT_EQ(KeychainStore::maskedPreview(Key::customAPIKey), c.preview) << c.key.toStdString();
    }
    EXPECT_EQ(KeychainStore::load(Key::customAPIKey),
              "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301xyz1234");
    ASSERT_TRUE(KeychainStore::save("", Key::customAPIKey));
    EXPECT_EQ(KeychainStore::load(Key::customAPIKey), QString(""));
    EXPECT_FALSE(KeychainStore::hasKey(Key::customAPIKey));
}

TEST_F(KeychainStoreTest, DeleteRemovesOnlyThatEntry) {
    ASSERT_TRUE(KeychainStore::save("a-key", Key::anthropicAPIKey));
    ASSERT_TRUE(KeychainStore::save("o-key", Key::openAIAPIKey));
    EXPECT_TRUE(KeychainStore::remove(Key::anthropicAPIKey));
    EXPECT_EQ(fileObject().keys(), QStringList{"openai-api-key"});
    const QByteArray before = readBytes(path());
    EXPECT_TRUE(KeychainStore::remove(Key::anthropicAPIKey));
    EXPECT_EQ(readBytes(path()), before);
}

TEST_F(KeychainStoreTest, FallbackSaltIsCreatedOnceAndReused) {
    KeychainStore::setEnvironment(
        {path(), {dir.filePath("missing-1"), dir.filePath("missing-2")}, &defaults});
    ASSERT_TRUE(KeychainStore::save("sk-salted", Key::openAIAPIKey));
    const auto salt = defaults.stringValue("secretsKeySalt");
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->size(), 72);
    EXPECT_EQ(*salt, salt->toUpper());
    // A new process (forgotten key) finds the same salt and reads the key back.
    KeychainStore::setEnvironment({path(), {dir.filePath("missing-1")}, &defaults});
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), "sk-salted");
    EXPECT_EQ(defaults.stringValue("secretsKeySalt"), salt);
    // An empty machine-id file also falls back to the salt.
    writeBytes(dir.filePath("empty-id"), "\n");
    KeychainStore::setEnvironment({path(), {dir.filePath("empty-id")}, &defaults});
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), "sk-salted");
}

TEST_F(KeychainStoreTest, SecretsNeverReachTheLog) {
    const QString secret = "sk-never-log-this-1234";
    const QStringList log = captureLog([&] {
        KeychainStore::save(secret, Key::openAIAPIKey);
        KeychainStore::load(Key::openAIAPIKey);
        KeychainStore::maskedPreview(Key::openAIAPIKey);
        writeBytes(path(), "broken");
        KeychainStore::save(secret, Key::openAIAPIKey);
    });
    for (const QString& line : log)
        EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    EXPECT_FALSE(KeychainStore::lastErrorMessage()->contains(secret));
}

namespace {

// The store with a desktop keyring beside the file.
class KeychainStoreKeyringTest : public KeychainStoreTest {
protected:
    void SetUp() override {
        KeychainStoreTest::SetUp();
        KeychainStore::setEnvironment({path(), {dir.filePath("machine-id")}, &defaults, keyring});
    }
    std::shared_ptr<FakeSecretKeyring> keyring = std::make_shared<FakeSecretKeyring>();
};

} // namespace

// Turning the keyring on moves the secrets out of the file into the keyring (foreign and
// undecryptable entries stay in the file); from then on every operation goes to the keyring and
// the file is left alone; turning it off moves them back, sealed as before.
TEST_F(KeychainStoreKeyringTest, SecretsMoveIntoTheKeyringAndBack) {
    ASSERT_TRUE(KeychainStore::save("sk-openai-0123456789", Key::openAIAPIKey));
    ASSERT_TRUE(KeychainStore::save("sk-ant-0123456789", Key::anthropicAPIKey));
    ASSERT_TRUE(KeychainStore::save("team-key", Key::speechServerAPIKey));
    QJsonObject file = fileObject();
    file.insert("someone-else", "kept");
    file.insert("custom-api-key", "not a sealed box");
    writeBytes(path(), QJsonDocument(file).toJson());
    EXPECT_TRUE(KeychainStore::keyringAvailable());
    EXPECT_FALSE(KeychainStore::usesKeyring());

    QString error;
    ASSERT_TRUE(KeychainStore::setUseKeyring(true, &error)) << error.toStdString();
    EXPECT_TRUE(KeychainStore::usesKeyring());
    EXPECT_EQ(defaults.boolValue("secretsInKeyring"), true);
    EXPECT_EQ(keyring->secrets(), (QHash<QString, QString>{{"openai-api-key", "sk-openai-0123456789"},
                                                           {"anthropic-api-key", "sk-ant-0123456789"},
                                                           {"speech-server-api-key", "team-key"}}));
    EXPECT_EQ(fileObject().keys(), (QStringList{"custom-api-key", "someone-else"}));

    const QByteArray fileBefore = readBytes(path());
    ASSERT_TRUE(KeychainStore::save("sk-new-0123456789", Key::openAIAPIKey));
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), QStringLiteral("sk-new-0123456789"));
    EXPECT_EQ(KeychainStore::maskedPreview(Key::anthropicAPIKey), QStringLiteral("sk-ant-\u20266789"));
    EXPECT_TRUE(KeychainStore::remove(Key::anthropicAPIKey));
    EXPECT_FALSE(KeychainStore::hasKey(Key::anthropicAPIKey));
    EXPECT_EQ(readBytes(path()), fileBefore);

    ASSERT_TRUE(KeychainStore::setUseKeyring(false, &error)) << error.toStdString();
    EXPECT_FALSE(KeychainStore::usesKeyring());
    EXPECT_TRUE(keyring->secrets().isEmpty());
    EXPECT_EQ(fileObject().keys(),
              (QStringList{"custom-api-key", "openai-api-key", "someone-else", "speech-server-api-key"}));
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), QStringLiteral("sk-new-0123456789"));
    EXPECT_EQ(KeychainStore::load(Key::speechServerAPIKey), QStringLiteral("team-key"));
}

// Without a running keyring nothing moves; while the choice is on and the keyring is gone, keys
// read as missing and a save says what to do. The file is never used in its place.
TEST_F(KeychainStoreKeyringTest, AMissingKeyringIsReportedAndNothingIsLost) {
    ASSERT_TRUE(KeychainStore::save("sk-openai-0123456789", Key::openAIAPIKey));
    keyring->setAvailable(false);
    QString error;
    EXPECT_FALSE(KeychainStore::setUseKeyring(true, &error));
    EXPECT_TRUE(error.startsWith("The desktop keyring isn\u2019t available.")) << error.toStdString();
    EXPECT_FALSE(KeychainStore::usesKeyring());
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), QStringLiteral("sk-openai-0123456789"));

    keyring->setAvailable(true);
    ASSERT_TRUE(KeychainStore::setUseKeyring(true, &error)) << error.toStdString();
    keyring->setAvailable(false);
    const QByteArray fileBefore = readBytes(path());
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), std::nullopt);
    EXPECT_FALSE(KeychainStore::save("sk-other-0123456789", Key::openAIAPIKey));
    EXPECT_TRUE(KeychainStore::lastErrorMessage()->startsWith(kCouldntSave));
    EXPECT_FALSE(KeychainStore::setUseKeyring(false, &error));
    EXPECT_TRUE(KeychainStore::usesKeyring());
    EXPECT_EQ(readBytes(path()), fileBefore);

    keyring->setAvailable(true);
    EXPECT_EQ(KeychainStore::load(Key::openAIAPIKey), QStringLiteral("sk-openai-0123456789"));
}
