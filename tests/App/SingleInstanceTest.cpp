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
#include <QUuid>

#include <gtest/gtest.h>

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
