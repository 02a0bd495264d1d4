// One Voxtrel per user: a second launch hands over to the first and asks it for its window.
#include "App/SingleInstance.h"

#include "App/TrayPanel.h"

#include <QLocalSocket>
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
