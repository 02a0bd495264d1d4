// Every store (settings, history, keys) replaces its file as a whole: a write puts a new file in
// place (a new inode, never the old one rewritten in place), and a write that fails part-way — here
// the process's file-size limit, as a full disk would — leaves the old file whole and no temporary
// file behind, and the store says it failed.
#include "Models/TranscriptRecord.h"
#include "Storage/KeychainStore.h"
#include "Storage/TranscriptHistory.h"
#include "Storage/UserDefaults.h"
#include "StorageTestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <memory>

using namespace kelvo;
using namespace kelvo::test;

namespace {

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Makes every write to a regular file by this process fail with EFBIG while it lives (SIGXFSZ is
// ignored so that the write returns the error instead of ending the process).
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        m_active = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
    bool m_active = false;
};

// One store: how to make it write once more (true when the store reports success).
struct Store {
    const char* name;
    QString file;
    std::function<bool(int)> write;
};

class AtomicWritesTest : public ::testing::Test {
protected:
    void TearDown() override { KeychainStore::resetEnvironment(); }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults =
        std::make_unique<UserDefaults>(dir.filePath("config/defaults.json"));
    std::unique_ptr<TranscriptHistory> history =
        std::make_unique<TranscriptHistory>(dir.filePath("data/history.json"), 200);
};

} // namespace

TEST_F(AtomicWritesTest, WritesReplaceTheFileAndAFailedWriteLeavesTheOldOneWhole) {
    writeBytes(dir.filePath("machine-id"), "0123456789abcdef0123456789abcdef\n");
    KeychainStore::setEnvironment(
        {dir.filePath("data/secrets.dat"), {dir.filePath("machine-id")}, defaults.get()});
    const Store stores[] = {
        {"settings", defaults->filePath(),
         [&](int n) {
             return defaults->setString(QStringLiteral("customEndpointURL"), QString(n * 40, u'x'));
         }},
        {"history", history->filePath(),
         [&](int n) {
             TranscriptRecord record;
             record.modeName = QStringLiteral("As spoken");
             record.raw = QString(n * 40, u'y');
             history->add(record);
             return history->lastError().isEmpty();
         }},
        {"keys", KeychainStore::filePath(),
         [&](int n) { return KeychainStore::save(QString(n * 40, u'k'), KeychainStore::Key::openAIAPIKey); }},
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.name);
        ASSERT_TRUE(store.write(1));
        const ino_t first = inodeOf(store.file);
        ASSERT_NE(first, 0u);
        ASSERT_TRUE(store.write(2));
        EXPECT_NE(inodeOf(store.file), first) << "the file was rewritten in place";

        const QByteArray before = readBytes(store.file);
        {
            const FileSizeLimit full;
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(store.write(3)) << "a failed write was reported as saved";
        }
        EXPECT_EQ(readBytes(store.file), before) << "the old file was damaged";
        const QStringList left =
            QDir(QFileInfo(store.file).absolutePath()).entryList({QStringLiteral("*.tmp-*")}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
        EXPECT_TRUE(store.write(4)) << "the store does not recover once writes work again";
    }
}
