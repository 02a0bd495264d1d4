// One Voxtrel per user: a second launch hands over to the first and asks it for its window.
#include "App/SingleInstance.h"

#include "App/TrayPanel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace kelvo {
namespace {

TEST(SingleInstanceTest, SecondLaunchAsksTheFirstToOpenAndStrangersAreIgnored) {
    const QString name = QStringLiteral("kelvo-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy opens(&first, &SingleInstance::openRequested);

    SingleInstance second(name);
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(opens.wait(2000));
    EXPECT_EQ(opens.count(), 1);

    // Anything but the one request is ignored.
    QLocalSocket stranger;
    stranger.connectToServer(name);
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("quit\n");
    stranger.flush();
    EXPECT_FALSE(opens.wait(300));
}

QString uniqueName() {
    return QStringLiteral("kelvo-test-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
}

TEST(SingleInstanceTest, ALaunchThatHoldsTheLockWinsEvenBeforeItListens) {
    // Another launch has taken the lock but is not listening yet (it is still starting): this one
    // must neither take over the name nor run beside it.
    const QString name = uniqueName();
    QLockFile starting(SingleInstance::lockFilePath(name));
    ASSERT_TRUE(starting.tryLock(0));
    SingleInstance late(name);
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(late.claim(300));
    EXPECT_GE(waited.elapsed(), 300);
    QLocalSocket probe;
    probe.connectToServer(name);
    EXPECT_FALSE(probe.waitForConnected(200)) << "the late launch listens on the name";
}

TEST(SingleInstanceTest, ALeftOverSocketIsReplacedAndAReleasedInstanceMakesWay) {
    const QString name = uniqueName();
    // A file left where the socket goes by a run that ended without cleaning up.
    QFile leftOver(QDir::temp().filePath(name));
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.close();
    SingleInstance first(name);
    ASSERT_TRUE(first.claim(300));

    // Shutting down: the name is free at once for a fresh launch.
    first.release();
    SingleInstance fresh(name);
    EXPECT_TRUE(fresh.claim(300));
    QSignalSpy opens(&fresh, &SingleInstance::openRequested);
    SingleInstance third(name);
    EXPECT_FALSE(third.claim(300));
    EXPECT_TRUE(opens.wait(2000));
}

TEST(SingleInstanceTest, WithoutARuntimeFolderTheNameLivesInAPrivateFolderOfOurOwn) {
    // Without XDG_RUNTIME_DIR the shared temporary folder is all there is; another user may have
    // prepared the place first.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    struct RestoreVariable {
        const char* name;
        std::optional<QByteArray> value;
        explicit RestoreVariable(const char* n) : name(n) {
            if (qEnvironmentVariableIsSet(n))
                value = qgetenv(n);
        }
        ~RestoreVariable() { value ? qputenv(name, *value) : qunsetenv(name); }
    } runtime("XDG_RUNTIME_DIR"), tmpdir("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    const QString folder = tmp.filePath(QStringLiteral("voxtrel-%1").arg(::getuid()));
    const QByteArray path = QFile::encodeName(folder);

    QString refusal;
    const QString name = SingleInstance::defaultName(&refusal);
    EXPECT_EQ(name, folder + "/com.brisklander.kelvo.socket") << refusal.toStdString();
    struct stat info {};
    ASSERT_EQ(::lstat(path.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    {
        SingleInstance first(name);
        EXPECT_TRUE(first.claim(300));
    }

    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* says;
    };
    const Case cases[] = {
        {"a folder others may write into",
         [&] { ::mkdir(path.constData(), 0777), ::chmod(path.constData(), 0777); }, "mode 0777"},
        {"a link to a private folder",
         [&] {
             ::mkdir((path + "-real").constData(), 0700),
                 ::symlink((path + "-real").constData(), path.constData());
         },
         "is not a folder"},
        {"a file",
         [&] {
             QFile file(folder);
             file.open(QIODevice::WriteOnly);
         },
         "is not a folder"},
        {"another user's folder",
         [&] {
             ::mkdir(path.constData(), 0700);
             if (::getuid() == 0) // only root can hand a folder to someone else
                 ::chown(path.constData(), 65534, 65534);
             else
                 ::chmod(path.constData(), 0750);
         },
         ::getuid() == 0 ? "belongs to another user" : "mode 0750"},
    };
    for (const Case& c : cases) {
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        c.prepare();
        refusal.clear();
        EXPECT_TRUE(SingleInstance::defaultName(&refusal).isEmpty()) << c.what;
        EXPECT_TRUE(refusal.contains(c.says)) << c.what << ": " << refusal.toStdString();
        EXPECT_TRUE(refusal.contains("XDG_RUNTIME_DIR")) << c.what;
    }
}

TEST(TrayPanelTest, OpensNextToTheIconInsideTheWorkArea) {
    const QRect area(0, 0, 1280, 800);
    const QSize panel(302, 420);
    // Icon at the top right: below it, pushed left to stay on screen.
    EXPECT_EQ(TrayPanel::placement(QRect(1256, 0, 24, 24), {}, panel, area), QPoint(1280 - 302, 27));
    // Icon at the bottom: above it.
    const QPoint above = TrayPanel::placement(QRect(600, 776, 24, 24), {}, panel, area);
    EXPECT_EQ(above.y(), 776 - 420 - 4);
    EXPECT_EQ(above.x(), 611 - 151);
    // No icon geometry (status-notifier trays): next to the pointer.
    EXPECT_EQ(TrayPanel::placement(QRect(), QPoint(100, 10), panel, area), QPoint(0, 14));
}

} // namespace
} // namespace kelvo
