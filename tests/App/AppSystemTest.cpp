// The real voxtrel on a real X server: first launch opens the main window, a second launch hands
// over to the first (which shows its window again) and exits at once; the first-run guide is
// walked with the keyboard and remembered.
#include "support/EventLoopWait.h"
#include "support/ServiceSkip.h"
#include "support/WindowManagerWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QStringList visibleVoxtrelWindows() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Voxtrel$")});
    search.waitForFinished(5000);
    return QString::fromLocal8Bit(search.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

using kelvo::test::waitFor;

// The environment of a voxtrel with its own home and XDG folders inside `home`, on the X server.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir& home) {
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

void stop(QProcess& app) {
    app.terminate();
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(2000);
    }
}

TEST(VoxtrelSystemTest, FirstLaunchShowsTheWindowAndASecondLaunchHandsOver) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        KELVO_SKIP_WITHOUT_SERVICE("needs an X server (DISPLAY)");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QProcessEnvironment env = isolatedEnvironment(home);

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(KELVO_VOXTREL_PATH), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    // First launch: the main window opens by itself.
    ASSERT_TRUE(waitFor([] { return !visibleVoxtrelWindows().isEmpty(); }, 15000));
    // The user minimises it (once the window manager has it: before that, the request is ignored).
    for (const QString& window : visibleVoxtrelWindows()) {
        ASSERT_TRUE(kelvo::test::waitUntilManaged(window));
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), window});
    }
    ASSERT_TRUE(waitFor([] { return visibleVoxtrelWindows().isEmpty(); }, 5000));

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(KELVO_VOXTREL_PATH), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([] { return !visibleVoxtrelWindows().isEmpty(); }, 5000));
    EXPECT_EQ(app.state(), QProcess::Running);

    stop(app);
}

// The first launch shows the onboarding; Return walks through its steps and, on the last one,
// presses "Start dictating", which is written to the settings file.
TEST(VoxtrelSystemTest, ReturnWalksThroughTheOnboardingAndItsEndIsSaved) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        KELVO_SKIP_WITHOUT_SERVICE("needs an X server (DISPLAY)");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess app;
    app.setProcessEnvironment(isolatedEnvironment(home));
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(QStringLiteral(KELVO_VOXTREL_PATH), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    ASSERT_TRUE(waitFor([] { return !visibleVoxtrelWindows().isEmpty(); }, 15000));
    const QString window = visibleVoxtrelWindows().constFirst();
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});

    const QString settingsFile = home.filePath(QStringLiteral(".config/Kelvo/defaults.json"));
    auto onboarded = [&] {
        QFile file(settingsFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("hasOnboarded"))
            .toBool();
    };
    for (int step = 0; step <= 5; ++step) {
        EXPECT_FALSE(onboarded()) << "ended before the last step, at " << step;
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QThread::msleep(300);
    }
    EXPECT_TRUE(waitFor(onboarded, 5000));
    stop(app);
}

} // namespace
