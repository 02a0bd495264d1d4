// The Permissions page drawn on real sessions by permissions_page_shots — on the test services' X
// server and in their headless sway — at the default window size with the desktop's font and one
// half as large, light and dark. Every row's text fits in each; the pictures land in the build's
// screenshots folder for a look by eye.
#include "support/EventLoopWait.h"
#include "support/ServiceSkip.h"
#include "support/SwaySession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

const QStringList kVariants = {QStringLiteral(""), QStringLiteral("-dark"), QStringLiteral("-large"),
                               QStringLiteral("-large-dark")};

// Runs the prepared program to its end and checks what it wrote; copies the pictures into the
// build's screenshots folder.
void expectShots(QProcess& shots, const QString& folder, const QString& name) {
    shots.setProcessChannelMode(QProcess::MergedChannels);
    shots.start();
    ASSERT_TRUE(shots.waitForStarted(5000)) << shots.errorString().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return shots.state() == QProcess::NotRunning; }, 60000))
        << "permissions_page_shots did not finish";
    const QString output = QString::fromUtf8(shots.readAll());
    EXPECT_EQ(shots.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shots.exitCode(), 0) << "a row's text does not fit:\n" << output.toStdString();
    const QDir target(QStringLiteral(KELVO_SCREENSHOT_DIR));
    ASSERT_TRUE(QDir().mkpath(target.path()));
    for (const QString& variant : kVariants) {
        const QString file = QStringLiteral("permissions-%1%2.png").arg(name, variant);
        const QString made = QDir(folder).filePath(file);
        ASSERT_TRUE(QFile::exists(made)) << file.toStdString() << " was not written:\n"
                                         << output.toStdString();
        EXPECT_GT(QFile(made).size(), 10000) << file.toStdString();
        QFile::remove(target.filePath(file));
        EXPECT_TRUE(QFile::copy(made, target.filePath(file))) << file.toStdString();
    }
}

TEST(PermissionsPageShotsSystemTest, X11) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        KELVO_SKIP_WITHOUT_SERVICE("needs the test services' X server (DISPLAY) and PULSE_SERVER");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QProcess shots;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    shots.setProcessEnvironment(environment);
    shots.setProgram(QStringLiteral(KELVO_SHOTS_PATH));
    shots.setArguments({folder.path(), QStringLiteral("x11")});
    expectShots(shots, folder.path(), QStringLiteral("x11"));
}

TEST(PermissionsPageShotsSystemTest, Sway) {
    if (!test::SwaySession::available())
        KELVO_SKIP_WITHOUT_SERVICE("needs the test services' headless sway (KELVO_SWAY_*) and PULSE_SERVER");
    test::SwaySession user;
    ASSERT_TRUE(user.valid()) << "the sway test user is unknown";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(user.give(folder.path()));
    QProcess shots;
    user.prepare(shots, QStringLiteral(KELVO_SHOTS_PATH), {folder.path(), QStringLiteral("sway")},
                 {QStringLiteral("HOME=") + folder.path()});
    expectShots(shots, folder.path(), QStringLiteral("sway"));
}

} // namespace
} // namespace kelvo
